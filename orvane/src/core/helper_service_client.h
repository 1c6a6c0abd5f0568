#pragma once

#include "common/application_network_manager.h"
#include "enum/enum.h"
#include "platform/helper_service_manager.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The helper service's place beside the application, and the core it is asked to start.
struct HelperServicePaths
{
    platform::HelperServiceLocation location;
    QString corePath; // the core executable the helper starts (its path as the application starts it)
};

struct HelperServiceClientSettings
{
    QString expectedCoreSha256; // the built-in digest unless a test gives another
    QUrl endpoint{QStringLiteral("http://127.0.0.1:47890")};
    // Where `start` and `stop` go instead of the endpoint: on Linux the helper serves them on its local socket
    // alone, where the kernel names the caller; its port answers only `ping` there.
#ifdef Q_OS_LINUX
    QString localSocketPath{QStringLiteral("/run/tamsk-helper/helper.sock")};
#else
    QString localSocketPath;
#endif
    std::chrono::milliseconds callTimeout{2000};     // the outer bound of each helper call
    std::chrono::milliseconds transferTimeout{3000}; // the plain client's own time-out
    std::chrono::milliseconds settleDelay{300};      // after the elevated command line
    std::chrono::milliseconds recheckInterval{1000}; // between the checks after an installation
    int rechecks = 5;
    // Warning lines for the application log ("windows helper missing, ..."); the caller logs them.
    std::function<void(const QString &)> logWarning;
};

// The application's side of the helper service: the three local calls (ping, start, stop), the test
// whether the service is installed, running and of this build, and its installation through the
// system's service manager. Lives on the user-interface thread. Failures of the calls give false;
// nothing here throws or shows anything.
class HelperServiceClient
{
public:
    // `manager` is null where the system has no helper service: the service then never counts as usable.
    HelperServiceClient(HelperServicePaths paths, std::unique_ptr<platform::HelperServiceManager> manager,
                        HelperServiceClientSettings settings = {});
    ~HelperServiceClient();

    // The digest of the TamskCore shipped with this build (64 lowercase hexadecimal digits).
    static QString builtInCoreSha256();

    // True when the helper answers its ping with exactly the expected digest.
    QCoro::Task<bool> pingHelper();
    // Asks the helper to start the core with its one argument (the core link's port in decimal) and the
    // per-start link secret; true when it answered 200 with an empty body.
    QCoro::Task<bool> startCoreByHelper(QString arg, QString linkSecret);
    QCoro::Task<bool> stopCoreByHelper();

    QCoro::Task<WindowsHelperServiceStatus> checkService();
    // True when the helper service is usable: running and of this build.
    QCoro::Task<bool> checkIsAdmin();
    // Installs and starts the service when it is not usable.
    QCoro::Task<AuthorizeCode> authorizeCore();
    // The elevated installation, then up to `rechecks` checks for a usable service.
    QCoro::Task<bool> registerService();

private:
    // The body of a 200 answer within the time-outs; nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> call(QString route, std::optional<QByteArray> jsonBody);
    QCoro::Task<std::optional<QByteArray>> callOverLocalSocket(QString route, std::optional<QByteArray> jsonBody);
    void warn(const QString &text) const;

    HelperServicePaths paths;
    std::unique_ptr<platform::HelperServiceManager> manager;
    HelperServiceClientSettings settings;
    ApplicationNetworkManager network;
};

// The client of the helper service beside the application.
std::unique_ptr<HelperServiceClient> makeHelperServiceClient();
