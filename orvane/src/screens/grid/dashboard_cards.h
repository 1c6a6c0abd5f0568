#pragma once

// The dashboard's card list as the grid shows it, from the stored list.

#include "enum/enum.h"

#include <QList>

// The stored cards without the TUN button and the two outbound-mode cards, with the acceleration-mode card as the
// second entry when it is missing; clamped to the cards this platform offers (the system-proxy button is not
// one), each card once, in stored order.
QList<DashboardWidget> effectiveDashboardWidgets(const QList<DashboardWidget> &stored);
