#include "manager/controller_seams.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/profile_updates.h"
#include "app/setup_controller_ext.h"
#include "app/system_controller_ext.h"
#include "manager/window_feedback.h"
#include "widgets/navigator.h"

namespace {

// Back to the first page of the root's navigator, so that the import shows on the profiles page.
void popToFirstPage()
{
    WindowFeedback *feedback = WindowFeedback::installed();
    Navigator *navigator = feedback ? feedback->navigator()->findChild<Navigator *>() : nullptr;
    while (navigator && navigator->canPop())
        navigator->pop();
}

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
        .changeMode = [](Mode mode) { runGuarded(SetupControllerExt::changeMode(mode)); },
        .updateGroupsDebounce =
            [](std::chrono::milliseconds delay) { ProxiesControllerExt::updateGroupsDebounce(delay); },
        .addProfileFormURL =
            [](const QString &url) {
                popToFirstPage();
                runGuarded(ProfileUpdates::addProfileFormURL(appController().ref(), url));
            },
    };
}

} // namespace

ControllerSeams &controllerSeams()
{
    static ControllerSeams seams = controllerOperations();
    return seams;
}
