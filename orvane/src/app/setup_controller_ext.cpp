/*
 * Binds the shared profile-application and live-push steps to this controller by filling their
 * hook structures with the core controller's admin request, restart and init, and the app
 * controller's address checks. The debounced forms queue guarded coroutines under their own
 * debouncer tags, so only the latest call of each kind runs.
 */
#include "app/setup_controller_ext.h"

#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/safe_run.h"
#include "common/debouncer.h"
#include "core/core_controller.h"
#include "providers/provider_container.h"

namespace {

// False when a restart of the core takes over the push (the helper service was just installed).
QCoro::Task<bool> grantTun(bool asked)
{
    const Result<bool> granted = co_await CoreControllerExt::requestAdmin(asked);
    // Only success counts: a failed admin request also yields false, just like a grant that a
    // restart of the core took over.
    co_return granted.isSuccess();
}

QCoro::Task<void> awaitRestart()
{
    // Checks again after each restart, so it returns only once no restart is under way.
    while (CoreControllerExt::isRestarting())
        co_await CoreControllerExt::restartCore();
}

QCoro::Task<void> refreshFromCore()
{
    co_await ProxiesControllerExt::updateGroups();
    co_await ProxiesControllerExt::updateProviders();
}

ApplyProfileHooks controllerHooks()
{
    return ApplyProfileHooks{
        .setup =
            SetupConfigHooks{
                .requestAdmin = &grantTun,
                .reinitCore = &CoreControllerExt::initCore,
                .addCheckIp = [] { appController().addCheckIp(); },
            },
        .awaitRestart = &awaitRestart,
        .refreshFromCore = &refreshFromCore,
        .scheduleLivePush = [] { SetupControllerExt::updateConfigDebounce(); },
    };
}

QCoro::Task<void> pushLiveSettingsGuarded(bool refreshIp)
{
    // Read once: a manual refresh of the line list that starts meanwhile does not hide this push's failure.
    const bool manualRefresh = appController().isManualRefreshRoutesRunning();
    std::function<QCoro::Task<void>()> push = [refreshIp, manualRefresh]() -> QCoro::Task<void> {
        LivePushHooks hooks{
            .requestAdmin = &grantTun,
            .restartCore = [manualRefresh] { return CoreControllerExt::restartCore(!manualRefresh, true); },
            .addCheckIp = [] { appController().addCheckIp(); },
        };
        // Runs inside safeRun, so its failure is logged and shown rather than thrown to the
        // debouncer.
        co_await pushLiveSettings(appRef(), coreController(), refreshIp, std::move(hooks));
    };
    // silence stays at its default, so a failure goes to the error overlay under this source;
    // during a manual refresh it is only logged.
    SafeRunOptions options{.showUserError = !manualRefresh,
                           .errorSource = QStringLiteral("controller.updateConfigDebounce")};
    co_await safeRun<void>(std::move(push), std::move(options));
}

} // namespace

QCoro::Task<void> SetupControllerExt::applyProfile(ApplyProfileOptions options)
{
    ApplyProfileHooks hooks = controllerHooks();
    co_await ::applyProfile(appRef(), coreController(), std::move(options), std::move(hooks));
}

void SetupControllerExt::applyProfileDebounce(bool force)
{
    // force is copied into the callback, so the pending call keeps the value of the latest
    // debounced call.
    debouncer().call(FunctionTag::applyProfile, [force] {
        runGuarded([](bool forced) -> QCoro::Task<void> {
            ApplyProfileOptions options{.force = forced, .silence = true};
            co_await applyProfile(std::move(options));
        }(force));
    });
}

void SetupControllerExt::updateConfigDebounce(bool refreshIp)
{
    debouncer().call(FunctionTag::updateConfig, [refreshIp] { runGuarded(pushLiveSettingsGuarded(refreshIp)); });
}

void SetupControllerExt::fullSetup()
{
    ::fullSetup(appRef(), [] {
        runGuarded([]() -> QCoro::Task<void> {
            ApplyProfileOptions options{.force = true};
            co_await applyProfile(std::move(options));
        }());
    });
}

QCoro::Task<void> SetupControllerExt::changeMode(Mode mode)
{
    co_await ::changeMode(appRef(), mode);
}
