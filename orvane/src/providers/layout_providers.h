#pragma once

// Derived cells of the application shell: the width left for page content, the offset of in-app messages, the
// home page's navigation, the dashboard's cards, the trigger of the exit-address check and the tray's state.

#include "models/view_state.h"
#include "models/vm.h"
#include "providers/provider.h"

// View width less the side bar's width.
extern const Provider<double> contentWidthProvider;
// How far below the top of the view in-app messages show.
extern const Provider<double> overlayTopOffsetProvider;
// Every navigation entry; rebuilt whenever an application setting, the emptiness of the profile list or of the
// groups shown for the outbound mode, or the initialisation changes.
extern const Provider<NavigationItemsState> navigationItemsStateProvider;
// The entries for the view width: desktop placements above 600 (or for a width that is not a number), phone
// placements otherwise.
extern const Provider<NavigationItemsState> currentNavigationItemsStateProvider;
extern const Provider<NavigationState> navigationStateProvider;
extern const Provider<DashboardState> dashboardStateProvider;
// (initialised, check counter, network-detection card on the dashboard): each change with `a` on starts a check.
extern const Provider<VM3<bool, int, bool>> checkIpProvider;
// What the tray menu shows; its groups are those shown for the outbound mode.
extern const Provider<TrayState> trayStateProvider;
