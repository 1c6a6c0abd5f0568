#include "manager/controller_seams.h"

#include "app/app_controller.h"
#include "common/common_print.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"

#include <QCoreApplication>

namespace
{

std::function<void()> unavailable(const QString &operation)
{
    return [operation] { commonPrint().log(operation + QStringLiteral(": not available yet"), LogLevel::warning); };
}

QCoro::Task<void> quitEventLoop()
{
    QCoreApplication::quit();
    co_return;
}

ControllerSeams plainSeams()
{
    return {
        .handleBackOrExit = quitEventLoop,
        .handleExit = quitEventLoop,
        .updateStart = unavailable(QStringLiteral("updateStart")),
        .updateTun = unavailable(QStringLiteral("updateTun")),
        .updateSystemProxy = unavailable(QStringLiteral("updateSystemProxy")),
        .updateAutoLaunch =
            [] {
                appController().ref().notifier(appSettingProvider).update([](const AppSettingProps &props) {
                    return props.copyWith([](AppSettingProps &next) { next.autoLaunch = !next.autoLaunch; });
                });
            },
        .changeMode =
            [](Mode mode) {
                appController().ref().notifier(patchKelvoConfigProvider).update([mode](const KelvoConfig &patch) {
                    return patch.copyWith([mode](KelvoConfig &next) { next.mode = mode; });
                });
            },
        .updateGroupsDebounce = {},
        .addProfileFormURL = [](const QString &) { unavailable(QStringLiteral("addProfileFormURL"))(); },
    };
}

} // namespace

ControllerSeams &controllerSeams()
{
    static ControllerSeams seams = plainSeams();
    return seams;
}
