#pragma once

// The card widget of each dashboard card value.

#include "enum/enum.h"

class ProviderContainer;
class QWidget;

QWidget *makeDashboardCard(ProviderContainer &container, DashboardWidget widget);
