#pragma once

// The sort key of one line by its delay.

#include "models/record.h"

#include <QMap>
#include <QString>

#include <optional>

// Known delays: test URL to (proxy name to delay in milliseconds, none while unknown).
using DelayMap = QMap<QString, QMap<QString, std::optional<qint64>>>;

struct DelayState
{
    // Milliseconds when positive; 0 while untested or testing; negative when the test failed.
    qint64 delay = 0;
    bool group = false;

    ORVANE_RECORD(DelayState, ORVANE_FIELD(delay), ORVANE_FIELD(group))
};

namespace DelayStateExt {
// Negative, 0 or positive: measured lines first by ascending delay, then untested or testing lines, then failed
// lines (more negative first).
int compareTo(const DelayState &state, const DelayState &other);
} // namespace DelayStateExt
