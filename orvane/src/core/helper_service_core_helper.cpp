/*
 * Builds the helper-service client from the application's paths and wraps it as the CoreHelper
 * through which the core is started and stopped. Usability is the client's checkIsAdmin, a running
 * service that answers the ping with this build's digest; start and stop forward to the client's
 * calls.
 */
#include "common/app_path.h"
#include "common/common_print.h"
#include "core/core_helper.h"
#include "core/helper_service_client.h"

#include <QDir>

namespace {

// Adapts the helper-service client to the start of the core.
class HelperServiceCoreHelper final : public CoreHelper
{
public:
    explicit HelperServiceCoreHelper(std::unique_ptr<HelperServiceClient> client) : m_client(std::move(client)) {}

    QCoro::Task<bool> isUsable() override
    {
        co_return co_await m_client->checkIsAdmin();
    }

    // A coroutine of its own, so that the texts the client refers to live until it has finished.
    QCoro::Task<bool> startCore(QString arg, QString linkSecret) override
    {
        co_return co_await m_client->startCoreByHelper(arg, linkSecret);
    }

    QCoro::Task<bool> stopCore() override
    {
        co_return co_await m_client->stopCoreByHelper();
    }

private:
    std::unique_ptr<HelperServiceClient> m_client;
};

} // namespace

std::unique_ptr<HelperServiceClient> makeHelperServiceClient()
{
    const AppPath &paths = appPath();
    HelperServicePaths location{
        .location = {.serviceName = paths.helperServiceName(),
                     .helperPath = paths.helperPath(),
                     .unitPath = QDir(paths.executableDirPath()).filePath(QStringLiteral("tamsk-helper.service"))},
        .corePath = paths.corePathForProcessStart(),
    };
    HelperServiceClientSettings settings;
    // Warnings from the client go to the common log at warning level.
    settings.logWarning = [](const QString &text) { commonPrint().log(text, LogLevel::warning); };
    return std::make_unique<HelperServiceClient>(std::move(location), platform::makeSystemHelperServiceManager(),
                                                 std::move(settings));
}

std::shared_ptr<CoreHelper> makeHelperServiceCoreHelper()
{
    // Each call makes a fresh client, with its own network manager and system service manager.
    return std::make_shared<HelperServiceCoreHelper>(makeHelperServiceClient());
}
