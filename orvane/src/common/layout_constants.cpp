/*
 * Sizes of the dashboard's card grid and margins, all derived from the current text scale through
 * NumExt.
 */
#include "common/layout_constants.h"

#include "common/num_ext.h"

#include <algorithm>

using NumExt::ap;
using NumExt::mAp;

double getWidgetHeight(double lines)
{
    // At text scale 1, two lines give 2 x (80 + 14) - 14 = 174; zero lines would give -14, clamped
    // to 0.
    return std::max(lines * (ap(80) + mAp(14)) - mAp(14), 0.0);
}

const QMarginsF &baseInfoEdgeInsets()
{
    static const QMarginsF insets(mAp(16), mAp(16), mAp(16), mAp(16));
    return insets;
}

const QMarginsF &listHeaderPadding()
{
    static const QMarginsF padding(mAp(16), mAp(24), mAp(8), mAp(8));
    return padding;
}
