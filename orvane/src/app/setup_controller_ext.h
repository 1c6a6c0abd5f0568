#pragma once

// The controller's application of the current profile (profile_apply.h) bound to its own lifecycle: TUN rights
// through the helper service, a core initialised again when it forgot its state, restarts awaited, exit-address
// checks queued; with the debounced forms the core manager, the profile updates and the power switch use.

#include "app/profile_apply.h"
#include "enum/enum.h"

#include <QCoroTask>

namespace SetupControllerExt {
// Callers build the options into a named local first: GCC 12 destroys a temporary argument of a coroutine call
// inside co_await twice.
QCoro::Task<void> applyProfile(ApplyProfileOptions options);
// applyProfile(force, silence) 600 ms after the last call; a newer call replaces the pending one.
void applyProfileDebounce(bool force = false);
// Pushes the live settings to the core 600 ms after the last call; with `refreshIp`, an exit-address check follows
// a successful push. A failure is shown in the error overlay, unless the line list is being refreshed by hand.
void updateConfigDebounce(bool refreshIp = true);
// After the current profile changed: nothing before the start-up chain has finished; then the delay results, the
// log list and the connection list start empty and the profile is applied with force.
void fullSetup();
// Sets the outbound mode; global also makes "GLOBAL" the current profile's current group.
QCoro::Task<void> changeMode(Mode mode);
} // namespace SetupControllerExt
