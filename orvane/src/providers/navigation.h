#pragma once

// The entries of the home shell's navigation.

#include "models/navigation_item.h"

#include <QList>

namespace Navigation {
// Dashboard, purchase, profile and customer service (phone and desktop placements), resources (the "more" menu
// only), and logs (desktop and "more" while `openLogs` is on, nowhere otherwise). Every entry but the dashboard
// keeps its page while another shows.
QList<NavigationItem> getItems(bool openLogs);
} // namespace Navigation
