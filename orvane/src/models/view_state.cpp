/*
 * Finds the navigation index of the current page and defines the state records.
 */
#include "models/view_state.h"

int NavigationState::currentIndex() const
{
    // Scanning from the end picks the last match: labels [a, b, a] with pageLabel a give 2.
    for (qsizetype index = navigationItems.size() - 1; index >= 0; --index) {
        if (navigationItems.at(index).label == pageLabel)
            return int(index);
    }
    return 0;
}

ORVANE_STATE_RECORD_DEFINE(NavigationItemsState)
ORVANE_STATE_RECORD_DEFINE(NavigationState)
ORVANE_RECORD_DEFINE(GroupsState)
ORVANE_RECORD_DEFINE(ProxyState)
ORVANE_RECORD_DEFINE(DashboardState)
ORVANE_RECORD_DEFINE(TrayState)
ORVANE_RECORD_DEFINE(SelectedProxyState)
ORVANE_RECORD_DEFINE(NetworkDetectionState)
