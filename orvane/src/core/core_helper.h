#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

// The helper service as the start of the core sees it. Every answer is a plain yes or no: an unusable, refusing
// or failing helper only selects the direct start, it never fails the start or the shutdown.
class CoreHelper
{
public:
    virtual ~CoreHelper() = default;

    // True when the helper service runs and is of this build (its ping answers the expected core digest).
    virtual QCoro::Task<bool> isUsable() = 0;
    // Asks the helper to start the core with its one argument (the link port) and the per-start link secret.
    virtual QCoro::Task<bool> startCore(QString arg, QString linkSecret) = 0;
    // Asks the helper to stop the core it started.
    virtual QCoro::Task<bool> stopCore() = 0;
};

// The helper service beside the application, reached over its loopback HTTP routes.
std::shared_ptr<CoreHelper> makeHelperServiceCoreHelper();
