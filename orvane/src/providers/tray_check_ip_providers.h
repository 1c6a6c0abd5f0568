#pragma once

// The two derived cells the root's managers listen to: what the tray menu shows, and the trigger of the
// exit-address check. Auto-disposed; dependants are notified only on a changed value.

#include "models/view_state.h"
#include "models/vm.h"
#include "providers/provider.h"

// a: the start-up has finished (initProvider); b: the check counter (checkIpNumProvider); c: the dashboard shows
// the network-detection card. The application-state manager starts a check on every change while a is set.
extern const Provider<VM3<bool, int, bool>> checkIpProvider;

// Everything the tray menu shows. The group list stays empty until the current-groups cell exists; the menu does
// not show groups.
extern const Provider<TrayState> trayStateProvider;
