/*
 * Compares delay sort keys by rank bucket first, then by the raw value.
 */
#include "models/delay_state.h"

namespace {
int rank(qint64 delay)
{
    if (delay > 0)
        return 0;
    return delay == 0 ? 1 : 2;
}

int compare(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

int DelayStateExt::compareTo(const DelayState &state, const DelayState &other)
{
    // E.g. 120 against -1: ranks 0 and 2 give -1, so 120 sorts first.
    const int ranks = compare(rank(state.delay), rank(other.delay));
    return ranks != 0 ? ranks : compare(state.delay, other.delay);
}

ORVANE_RECORD_DEFINE(DelayState)
