#include "manager/controller_seams.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/system_controller_ext.h"
#include "common/common_print.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"

namespace {

// The window, tray, hotkeys, deep links and network detection act through the controller's own operations.
ControllerSeams controllerOperations()
{
    return {
        .handleBackOrExit = [] { return systemControllerExt().handleBackOrExit(); },
        .handleExit = [] { return systemControllerExt().handleExit(); },
        .updateStart = [] { systemControllerExt().updateStart(); },
        .updateTun = [] { systemControllerExt().updateTun(); },
        .updateSystemProxy = [] { systemControllerExt().updateSystemProxy(); },
        .updateAutoLaunch = [] { systemControllerExt().updateAutoLaunch(); },
        .changeMode =
            [](Mode mode) {
                appController().ref().notifier(patchKelvoConfigProvider).update([mode](const KelvoConfig &patch) {
                    return patch.copyWith([mode](KelvoConfig &next) { next.mode = mode; });
                });
            },
        .updateGroupsDebounce = [](std::chrono::milliseconds) { ProxiesControllerExt::updateGroupsDebounce(); },
        .addProfileFormURL =
            [](const QString &) {
                commonPrint().log(QStringLiteral("addProfileFormURL: not available yet"), LogLevel::warning);
            },
    };
}

} // namespace

ControllerSeams &controllerSeams()
{
    static ControllerSeams seams = controllerOperations();
    return seams;
}
