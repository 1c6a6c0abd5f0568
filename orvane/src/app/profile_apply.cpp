/*
 * Drives the core from the state container's cells. setupConfigFromState gathers the current
 * profile, TUN rights and set-up state into SetupConfigInputs and hands them to
 * ProfileSetup::runSetupConfig. applyProfile gates that on needSetup and runs it through
 * loadingRun, followed by a refresh from the core. pushLiveSettings sends only the live settings,
 * or restarts the core when the TUN rights changed. The controller's lifecycle enters only through
 * hook objects, and each hook this file calls directly is skipped when it is empty.
 */
#include "app/profile_apply.h"

#include "app/global_state.h"
#include "app/safe_run.h"

#include "common/app_user_agent.h"
#include "common/common_print.h"
#include "core/controller_secret.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/probe_endpoints.h"
#include "services/profile_files.h"

SetupParams setupParamsFromState(ProviderContainer &container)
{
    // The test URL goes through delayTestUrlFor rather than being passed as stored.
    return SetupParams{.selectedMap = container.read(selectedMapProvider),
                       .testUrl = delayTestUrlFor(container.read(appSettingProvider).testUrl)};
}

QCoro::Task<bool> needSetup(ProviderContainer &container)
{
    const std::optional<qint64> profileId = container.read(currentProfileIdProvider);
    if (!profileId)
        co_return false;
    // Returns false before any await when no profile is current, so no set-up state is built.
    const SetupState state = co_await container.future(setupStateProvider(profileId));
    // The last state is the one runSetupConfig stores at the start of each set-up.
    co_return SetupStateExt::needSetup(state, globalState().lastSetupState);
}

QCoro::Task<void> setupConfigFromState(ProviderContainer &container, CoreController &core, SetupConfigHooks hooks)
{
    commonPrint().log(QStringLiteral("setup ===>"));
    std::optional<Profile> profile = container.read(currentProfileProvider);
    if (profile) {
        // A value comes back only when a download happened; that profile is stored and replaces
        // the one read.
        if (std::optional<Profile> downloaded = co_await ProfileExtension::checkAndUpdateAndCopy(*profile)) {
            co_await container.notifier(profilesProvider).put(*downloaded);
            profile = std::move(downloaded);
        }
    }

    KelvoConfig patch = container.read(patchKelvoConfigProvider);
    // The request uses the TUN switch the patch wants; false stops here, before anything is
    // written or sent.
    if (hooks.requestAdmin && !co_await hooks.requestAdmin(patch.tun.enable))
        co_return;
    // After the request, the patch carries the rights actually granted, not the wish.
    patch.tun.enable = container.read(realTunEnableProvider);

    // Without a current profile, the set-up state has no id and getProfile builds the
    // settings-only configuration.
    const std::optional<qint64> profileId = profile ? std::optional(profile->id) : std::nullopt;
    const NetworkProps network = container.read(networkSettingProvider);
    // Awaited on its own: GCC 12 mishandles an await inside an aggregate's initialiser.
    SetupState setupState = co_await container.future(setupStateProvider(profileId));
    SetupConfigInputs inputs{
        .build = {.patch = std::move(patch),
                  .setupState = std::move(setupState),
                  .routeMode = network.routeMode,
                  .appendSystemDns = network.appendSystemDns,
                  .defaultUA = AppUserAgent::application()},
        .preload = std::move(hooks.preload),
        .reinitCore = std::move(hooks.reinitCore),
    };
    // The default reader captures the container by reference, so the container must outlive the
    // set-up task.
    inputs.setupParams = hooks.setupParams
                             ? std::move(hooks.setupParams)
                             : std::function<SetupParams()>([&container] { return setupParamsFromState(container); });
    co_await ProfileSetup::runSetupConfig(core, std::move(inputs));
    // Reached only when runSetupConfig did not throw.
    if (hooks.addCheckIp)
        hooks.addCheckIp();
}

QCoro::Task<void> applyProfile(ProviderContainer &container, CoreController &core, ApplyProfileOptions options,
                               ApplyProfileHooks hooks)
{
    // The restart wait comes before needSetup, so the comparison runs after the restart.
    if (options.waitForRestart && hooks.awaitRestart)
        co_await hooks.awaitRestart();
    // force skips the comparison with the last pushed state.
    if (!options.force && !co_await needSetup(container))
        co_return;
    SetupConfigHooks setup = std::move(hooks.setup);
    // A preload given in the options replaces the hook's preload.
    if (options.preloadInvoke)
        setup.preload = options.preloadInvoke;
    auto refresh = hooks.refreshFromCore;
    // Built apart from the co_await: GCC 12 destroys a lambda's captures twice when the lambda is written inside
    // the awaited expression.
    std::function<QCoro::Task<void>()> setUp = [&container, &core, setup = std::move(setup),
                                                refresh]() -> QCoro::Task<void> {
        co_await setupConfigFromState(container, core, setup);
        if (refresh)
            co_await refresh();
    };
    // With options.silence no busy tag is passed; the funnel itself always runs with silence true,
    // and rethrows only when throwOnError is set.
    co_await loadingRun<void>(
        container, std::move(setUp), options.silence ? std::nullopt : std::optional(LoadingTag::proxies),
        LoadingRunOptions{
            .silence = true, .showUserError = options.showUserError, .rethrowError = options.throwOnError});
    // Reached also after a failure that loadingRun swallowed; skipped when needSetup returned
    // early or the error was rethrown.
    if (hooks.scheduleLivePush)
        hooks.scheduleLivePush();
}

void fullSetup(ProviderContainer &container, const std::function<void()> &applyForced)
{
    if (!container.read(initProvider))
        return;
    container.notifier(delayDataSourceProvider).setState(DelayMap{});
    // The apply starts after the delay results are cleared and before the lists are reset.
    applyForced();
    container.notifier(logsProvider).setState(FixedList<Log>(fullSetupLogCapacity));
    container.notifier(requestsProvider).setState(FixedList<TrackerInfo>(fullSetupLogCapacity));
}

QCoro::Task<void> changeMode(ProviderContainer &container, Mode mode)
{
    // Only the mode field of a copy of the patch changes.
    container.notifier(patchKelvoConfigProvider).update([mode](const KelvoConfig &patch) {
        KelvoConfig changed = patch;
        changed.mode = mode;
        return changed;
    });
    if (mode != Mode::global)
        co_return;
    std::optional<Profile> profile = container.read(currentProfileProvider);
    // A profile already on "GLOBAL" is not written again.
    if (!profile || profile->currentGroupName == QLatin1String("GLOBAL"))
        co_return;
    profile->currentGroupName = QStringLiteral("GLOBAL");
    co_await container.notifier(profilesProvider).put(*profile);
}

QCoro::Task<void> pushLiveSettings(ProviderContainer &container, CoreController &core, bool refreshIp,
                                   LivePushHooks hooks)
{
    UpdateParams params = container.read(updateParamsProvider);
    // Read before the request so a grant or withdrawal made by it is noticed: false before and
    // true after, while running, leads to a restart instead of a push.
    const bool grantedBefore = container.read(realTunEnableProvider);
    if (hooks.requestAdmin && !co_await hooks.requestAdmin(params.tun.enable))
        co_return;
    const bool grantedAfter = container.read(realTunEnableProvider);
    // When the proxy is not running, no restart happens and the push carries the new rights.
    if (container.read(isStartProvider) && grantedBefore != grantedAfter && hooks.restartCore) {
        co_await hooks.restartCore();
        co_return;
    }
    params.tun.enable = grantedAfter;
    // Opening the controller hands the core its token as well, so that it never listens without one.
    QString secret;
    if (params.externalController == ExternalControllerStatus::open)
        secret = co_await controllerSecret().current();
    const QString reply = co_await core.updateConfig(params, secret);
    // A refusal throws, so the exit-address check below is skipped.
    if (!reply.isEmpty())
        throw SetupConfigError(reply.toStdString());
    if (refreshIp && hooks.addCheckIp)
        hooks.addCheckIp();
}
