#pragma once

// Applying the current profile, as far as it goes today: profiles are not turned into the core's real
// configuration yet, so applying one loads a minimal configuration built from the settings (mixed port, LAN
// access, mode, log level) in which every connection goes direct. The full set-up and the live settings push
// that the core manager triggers go through it as well.

#include <QCoroTask>

#include <functional>

namespace SetupControllerExt {
struct ApplyOptions
{
    // Waits for a restart of the core under way first (a restart applies with this off).
    bool waitForRestart = true;
    bool throwOnError = false;
    bool showUserError = true;
    // Runs as soon as the configuration request is on its way, before the core's reply.
    std::function<void()> preload;
};

// Callers build the options into a named local first: GCC 12 destroys a temporary argument of a coroutine call
// inside co_await twice.
QCoro::Task<void> applyMinimalConfiguration(ApplyOptions options);
// applyMinimalConfiguration 600 ms after the last call, its errors logged only.
void applyMinimalConfigurationDebounce();
// After a change of the current profile: nothing before the start-up chain has finished; then the delay results,
// the log list and the connection list start empty (lists bounded to 500) and the configuration is applied again.
void fullSetup();
// Pushes the live settings to the core 600 ms after the last call; with `refreshIp`, an exit-address check
// follows a successful push.
void updateConfigDebounce(bool refreshIp = true);
} // namespace SetupControllerExt
