/*
 * Runs the start-up chain and the core's life over the core controller, publishing progress
 * through the core-status and core-unavailable cells. A connect is stretched to a floor, then
 * followed by an initialisation and an apply of the current profile. Restarts are single-flight
 * through runningRestart: its shared completer lets late callers wait for the running restart. Its
 * restartAgain flag lets requestAdmin, called from inside that restart's profile apply, ask for
 * one more restart instead of awaiting itself. Only the completer copies outlive the slot, which
 * is reset before they complete.
 */
#include "app/core_lifecycle.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/profile_updates.h"
#include "app/setup_controller_ext.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/console_print.h"
#include "common/error_text.h"
#include "common/file_ext.h"
#include "common/preferences.h"
#include "core/core_controller.h"
#include "core/helper_service_client.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <optional>

namespace {

// Read by connectCore and restartSteps to decide whether the IP check and the tick's start follow
// a connect.
bool isProxyRunning()
{
    return appRef().read(isStartProvider);
}

// The restart under way: its completion, and whether one more restart was asked for from inside it.
struct RestartInFlight
{
    Completer<bool> done;
    bool restartAgain = false;
};
// Empty while no restart runs; restartCore fills it before its steps and empties it before
// completing its completer.
std::optional<RestartInFlight> runningRestart;

CoreControllerExt::AuthorizeCore &authorizeCore()
{
    // The installer defaults to one helper-service client, made on first use and kept for the
    // process; setAuthorizeCore overwrites this static through the returned reference.
    static CoreControllerExt::AuthorizeCore authorize = []() -> QCoro::Task<AuthorizeCode> {
        static const std::unique_ptr<HelperServiceClient> client = makeHelperServiceClient();
        co_return co_await client->authorizeCore();
    };
    return authorize;
}

// The dialog about a preferences store that could not be opened; false when the application exits instead of
// going on.
QCoro::Task<bool> handleFailedPreference()
{
    // An opened store needs no dialog and the chain goes on.
    if (preferences().isInit())
        co_return true;
    // A dismissed dialog gives nullopt and, like a refusal, keeps the file; in every case the
    // application exits and init stops.
    const std::optional<bool> confirmed =
        co_await globalState().showMessage(appLocalizations().cacheCorrupt(), appLocalizations().tip());
    if (confirmed == true) {
        const QString path = appPath().sharedPreferencesPath();
        if (QFile::exists(path))
            FileSystemEntityExt::safeDelete(path);
    }
    co_await systemControllerExt().handleExit();
    co_return false;
}

void handlerDisclaimer()
{
    appRef().notifier(appSettingProvider).update([](const AppSettingProps &props) {
        return props.copyWith([](AppSettingProps &p) { p.disclaimerAccepted = true; });
    });
}

void showOrHideWindow()
{
    const std::optional<WindowService> &window = systemControllerExt().services().window;
    if (!window)
        return;
    // Silent launch hides even a visible window; otherwise a window is shown only when hidden.
    if (appRef().read(appSettingProvider).silentLaunch)
        window->hide();
    else if (!window->isVisible())
        window->show();
}

QCoro::Task<void> initStatus()
{
    // Cleared once restartSteps or updateStatus has already applied the profile and started the
    // tick; this keeps a second forced apply from following.
    if (!globalState().initialStatusPending) {
        commonPrint().log(QStringLiteral("init status cancel"));
        co_return;
    }
    commonPrint().log(QStringLiteral("init status"));
    // The system-proxy switch is turned off before the status goes off.
    appRef().notifier(networkSettingProvider).update([](const NetworkProps &props) {
        return props.copyWith([](NetworkProps &p) { p.systemProxy = false; });
    });
    // With isStart false this takes updateStatus's off branch: stop, traffic reset, run state
    // cleared.
    co_await SetupControllerExt::updateStatus(false, true);
    if (!appRef().read(currentProfileIdProvider)) {
        commonPrint().log(QStringLiteral("init status skip applyProfile: no profile"));
        co_return;
    }
    // Forced, and without preloadInvoke, so the tick is not started here.
    ApplyProfileOptions options{.force = true};
    co_await SetupControllerExt::applyProfile(std::move(options));
}

// The update tick's start, once the configuration request is on its way.
std::function<void()> startTickOnSent()
{
    // The proxy's start is handed to runGuarded and not awaited, so the apply that calls it does
    // not wait for it.
    return [] { runGuarded(appController().startProxy()); };
}

void printCoreUnavailable()
{
    consolePrint(QStringLiteral("restartCore: 核心未就绪，首页将显示「核心不可用」"));
}

QCoro::Task<void> restartSteps(bool showUserError, bool start)
{
    // Set first, so the check after the apply can tell whether the status still reads disconnected
    // once the steps are done.
    appRef().notifier(coreStatusProvider).setState(CoreStatus::disconnected);
    consolePrint(QStringLiteral("restartCore: 1/5 shutdown"));
    co_await coreController().shutdown(true);
    consolePrint(QStringLiteral("restartCore: 2/5 _connectCore"));
    const bool connected = co_await CoreControllerExt::connectCore(showUserError);
    if (!connected) {
        // Nothing answers on the link: the later steps would only run into their time-outs. The error overlay,
        // when shown, offers the retry.
        appRef().notifier(coreUnavailableProvider).setState(true);
        printCoreUnavailable();
        co_return;
    }
    consolePrint(QStringLiteral("restartCore: 3/5 _initCore"));
    co_await CoreControllerExt::initCore();
    consolePrint(QStringLiteral("restartCore: 4/5 updateStatus or applyProfile"));
    // Without the overlay the apply's errors are thrown instead, to this restart's caller.
    ApplyProfileOptions apply{
        .force = true, .showUserError = showUserError, .throwOnError = !showUserError, .waitForRestart = false};
    // The tick starts as soon as the configuration is sent, and initStatus is kept from applying
    // the profile a second time.
    if (start || isProxyRunning()) {
        globalState().initialStatusPending = false;
        apply.preloadInvoke = startTickOnSent();
    }
    co_await SetupControllerExt::applyProfile(std::move(apply));
    consolePrint(QStringLiteral("restartCore: 5/5 done"));
    // A core lost meanwhile has been reported as such, and the next start brings a new one: it says nothing about
    // whether the core can be used.
    if (!coreController().isCompleted())
        co_return;
    // Asked after every restart, also one that connected: a retry that brings the core back makes it available.
    const bool initialised = co_await coreController().isInit();
    appRef().notifier(coreUnavailableProvider).setState(!initialised);
    // A successful connect has set connected; this passes only when the status has dropped back to
    // disconnected since, and an initialised core is then marked connected again.
    if (appRef().read(coreStatusProvider) != CoreStatus::disconnected)
        co_return;
    if (initialised) {
        appRef().notifier(coreStatusProvider).setState(CoreStatus::connected);
        if (isProxyRunning())
            appController().addCheckIp();
    } else {
        printCoreUnavailable();
    }
}

} // namespace

// The order is fixed: profile updates start in the background, the preferences check may exit
// before anything touches the core, and initProvider turns true only at the end, which is what
// updateStatus's on branch waits for.
QCoro::Task<void> InitControllerExt::init()
{
    runGuarded(ProfileUpdates::autoUpdateProfiles(appRef()));
    showOrHideWindow();
    if (!co_await handleFailedPreference())
        co_return;
    handlerDisclaimer();
    co_await CoreControllerExt::connectCore();
    co_await CoreControllerExt::initCore();
    const bool initialised = co_await coreController().isInit();
    appRef().notifier(coreUnavailableProvider).setState(!initialised);
    if (!initialised)
        consolePrint(QStringLiteral("_init: 核心未就绪，首页将显示「核心不可用」"));
    co_await initStatus();
    appRef().notifier(initProvider).setState(true);
}

QCoro::Task<bool> CoreControllerExt::connectCore(bool showUserError)
{
    appRef().notifier(coreStatusProvider).setState(CoreStatus::connecting);
    // The connect is over when the core has connected and the floor has passed, whichever comes last.
    QElapsedTimer clock;
    clock.start();
    std::exception_ptr failure;
    try {
        co_await coreController().preload();
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait runs after a failed preload too. Example: a preload over in 120 ms leaves 180 ms to
    // wait; one taking 400 ms gives a negative rest and no wait.
    const auto left = minimumConnectDuration - std::chrono::milliseconds(clock.elapsed());
    if (left > std::chrono::milliseconds::zero()) {
        Completer<bool> floorPassed;
        QTimer::singleShot(left, [floorPassed]() mutable { floorPassed.complete(true); });
        co_await floorPassed.future();
    }
    // The status is set only after the floor, so it never changes sooner than 300 ms after
    // connecting.
    if (!failure) {
        appRef().notifier(coreStatusProvider).setState(CoreStatus::connected);
        if (isProxyRunning())
            appController().addCheckIp();
        co_return true;
    }
    appRef().notifier(coreStatusProvider).setState(CoreStatus::disconnected);
    consolePrint(QStringLiteral("_connectCore 异常: ") + errorText(failure));
    // Without a surface to show it, the failure is only printed; the overlay's retry runs a
    // restart with the defaults.
    if (showUserError && globalState().feedbackSurface()) {
        globalState().showErrorNotifier(
            failure, [] { runGuarded(restartCore()); }, QStringLiteral("controller._connectCore.catch"));
    }
    co_return false;
}

QCoro::Task<void> CoreControllerExt::initCore()
{
    // An initialised core keeps its state and only the groups are refreshed; otherwise the core is
    // initialised with the version cell's value.
    const bool initialised = co_await coreController().isInit();
    if (initialised) {
        co_await ProxiesControllerExt::updateGroups();
        co_return;
    }
    const qint64 version = appRef().read(versionProvider);
    co_await coreController().init(version);
}

bool CoreControllerExt::isRestarting()
{
    return runningRestart.has_value();
}

QCoro::Task<void> CoreControllerExt::restartCore(bool showUserError, bool start)
{
    if (runningRestart) {
        // Copied before awaiting because the slot is reset before completion; the copy keeps the
        // shared completion. This caller never sees the restart's error.
        const Completer<bool> running = runningRestart->done;
        co_await running.future();
        co_return;
    }
    runningRestart.emplace();
    // A local copy, since the stored completer is destroyed at the reset below, before it
    // completes.
    Completer<bool> done = runningRestart->done;
    std::exception_ptr failure;
    try {
        co_await restartSteps(showUserError, start);
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is emptied before completing, so woken callers see no restart running and the extra
    // restart below starts afresh instead of waiting on this one.
    const bool again = runningRestart && runningRestart->restartAgain;
    runningRestart.reset();
    done.complete(true);
    if (again) {
        // The helper service was installed from inside this restart: the core must start once more, under it.
        runGuarded(restartCore());
    }
    // Rethrown only after the slot is cleared and waiters are woken, so a failure never leaves a
    // restart marked as running.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> CoreControllerExt::tryStartCore()
{
    // A connected core is left as it is; false tells updateStatus to start the proxy itself.
    if (coreController().isCompleted())
        co_return false;
    co_await restartCore(true, true);
    co_return true;
}

void CoreControllerExt::setAuthorizeCore(AuthorizeCore authorize)
{
    authorizeCore() = std::move(authorize);
}

QCoro::Task<Result<bool>> CoreControllerExt::requestAdmin(bool asked)
{
    const bool granted = appRef().read(realTunEnableProvider);
    // Turning TUN off, or asking for what is already granted, needs no installation. Example:
    // granted true, asked false sets false and returns success(false); asked true with granted
    // false goes to the installer.
    if (asked == granted || granted) {
        appRef().notifier(realTunEnableProvider).setState(asked);
        co_return Result<bool>::success(asked);
    }
    const AuthorizeCore authorize = authorizeCore();
    const AuthorizeCode code = co_await authorize();
    switch (code) {
    // No installation is needed, so TUN is granted at once.
    case AuthorizeCode::none:
        appRef().notifier(realTunEnableProvider).setState(true);
        co_return Result<bool>::success(true);
    case AuthorizeCode::success:
        // Set when the push asking for TUN runs inside a restart's profile apply.
        if (runningRestart) {
            // Awaiting the restart from inside it would wait for itself; it restarts once more when it ends.
            runningRestart->restartAgain = true;
        } else {
            co_await restartCore();
        }
        co_return Result<bool>::error(QString());
    case AuthorizeCode::error:
        break;
    }
    appRef().notifier(realTunEnableProvider).setState(false);
    co_return Result<bool>::success(false);
}

QCoro::Task<void> SetupControllerExt::updateStatus(bool isStart, bool isInit)
{
    // Off: the proxy-state cells follow from the cleared run state, and a forced IP check follows.
    if (!isStart) {
        co_await globalState().handleStop();
        coreController().resetTraffic();
        clearRunState();
        appController().addCheckIp(true);
        co_return;
    }
    if (isInit) {
        globalState().initialStatusPending = false;
        ApplyProfileOptions options{.force = true, .preloadInvoke = startTickOnSent()};
        co_await applyProfile(std::move(options));
        co_return;
    }
    // A restart already applied the profile and started the proxy.
    if (co_await CoreControllerExt::tryStartCore())
        co_return;
    // Before the start-up chain ends, its own initStatus sets the state.
    if (!appRef().read(initProvider))
        co_return;
    co_await appController().startProxy();
    // The apply is debounced, unlike the awaited start before it.
    applyProfileDebounce(true);
    appController().addCheckIp(true);
}

void SetupControllerExt::clearRunState()
{
    globalState().startTime.reset();
    globalState().updateTick().stop();
    appRef().notifier(trafficsProvider).clear();
    appRef().notifier(totalTrafficProvider).setState(Traffic{.up = 0, .down = 0});
    appRef().notifier(runTimeProvider).setState(std::nullopt);
}

QCoro::Task<bool> SetupControllerExt::needSetup()
{
    // Delegates to the free needSetup over the application's container.
    co_return co_await ::needSetup(appRef());
}
