#pragma once

#include <QMarginsF>

// Height of the custom title bar, in logical pixels.
inline constexpr double kHeaderHeight = 40;

// Height of `lines` rows of the dashboard's card grid: lines x (ap(80) + mAp(14)) - mAp(14), never below 0.
double getWidgetHeight(double lines);

// Sizes that follow the text scale are taken once, at first use.
// mAp(16) on all four sides.
const QMarginsF &baseInfoEdgeInsets();
// Left mAp(16), top mAp(24), right mAp(8), bottom mAp(8).
const QMarginsF &listHeaderPadding();
