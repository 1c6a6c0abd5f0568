#pragma once

// The controller's set-up of the core with the current profile, read from the state container: the profile's file
// fetched again when it is missing, the TUN state settled, the set-up state remembered, then the real configuration
// built, written and loaded (profile_setup.h). The controller supplies what belongs to its own lifecycle.

#include "app/profile_setup.h"

#include <QCoroTask>

#include <functional>

class ProviderContainer;

struct SetupConfigHooks
{
    // Asks for the rights TUN needs when `tunEnable`; false when a core restart takes over, and the set-up then
    // stops without writing or sending anything.
    std::function<QCoro::Task<bool>(bool tunEnable)> requestAdmin;
    // Read at every load attempt: the current profile's selected lines and the test URL.
    std::function<SetupParams()> setupParams;
    // Initialises the core again after it answered "not initialized".
    std::function<QCoro::Task<void>()> reinitCore;
    // Runs as soon as the load request is on its way.
    std::function<void()> preload;
    // Queues an exit-address check after a successful load.
    std::function<void()> addCheckIp;
};

// The load parameters of the current profile: its selected lines and the delay-test address of the settings.
SetupParams setupParamsFromState(ProviderContainer &container);

// Whether the current profile must be pushed to the core again: false without a current profile and before the
// first push, else whether its set-up state differs from the last one pushed in what the set-up depends on.
QCoro::Task<bool> needSetup(ProviderContainer &container);

// The whole set-up of the core from the container's cells. Throws what failed: the core's parse or load message,
// the override script's message, a write error. The core keeps running what it ran before.
QCoro::Task<void> setupConfigFromState(ProviderContainer &container, CoreController &core, SetupConfigHooks hooks);

struct ApplyProfileOptions
{
    bool force = false;
    // Runs as soon as the load request is on its way.
    std::function<void()> preloadInvoke;
    bool showUserError = true;
    // No busy flag and no dialog: a failure goes to the error overlay only.
    bool silence = false;
    bool throwOnError = false;
    bool waitForRestart = true;
};

struct ApplyProfileHooks
{
    SetupConfigHooks setup;
    // Awaits the core restart under way, if any.
    std::function<QCoro::Task<void>()> awaitRestart;
    // Refreshes the groups and the providers from the core after a successful set-up.
    std::function<QCoro::Task<void>()> refreshFromCore;
    // Schedules the push of the live settings (600 ms after the last call).
    std::function<void()> scheduleLivePush;
};

// Applies the current profile: unless forced, only when needSetup says so; the set-up runs through the loading
// funnel (busy flag proxies unless silent), then the groups and providers are refreshed; the live push is
// scheduled afterwards unless the failure was passed on.
QCoro::Task<void> applyProfile(ProviderContainer &container, CoreController &core, ApplyProfileOptions options,
                               ApplyProfileHooks hooks);

// After the current setup state changed: nothing until the start-up chain has finished (initProvider); then the
// delay results are forgotten, the forced apply starts (`applyForced`, not awaited) and the log and connection
// lists start again empty, bounded to 500 entries.
void fullSetup(ProviderContainer &container, const std::function<void()> &applyForced);

// Sets the patch's outbound mode. The change reaches the core through the live push; switching to global also
// makes "GLOBAL" the current profile's current group.
QCoro::Task<void> changeMode(ProviderContainer &container, Mode mode);

struct LivePushHooks
{
    // As SetupConfigHooks::requestAdmin.
    std::function<QCoro::Task<bool>(bool tunEnable)> requestAdmin;
    // Restarts the core and starts the proxy again, with the new TUN rights.
    std::function<QCoro::Task<void>()> restartCore;
    std::function<void()> addCheckIp;
};

// Pushes the live settings to the running core, with the external controller's token while they open it
// (controller_secret.h). When the proxy runs and asking for TUN changed the rights the
// core was started with, the core is restarted instead. Throws the core's message when it refuses the settings.
QCoro::Task<void> pushLiveSettings(ProviderContainer &container, CoreController &core, bool refreshIp,
                                   LivePushHooks hooks);
