#pragma once

#include <QString>

// A traffic amount ready for display, e.g. value "1.5" and unit "KB".
struct TrafficShow
{
    QString value;
    QString unit;

    // The value directly followed by the unit: "1.5KB".
    QString show() const
    {
        return value + unit;
    }

    bool operator==(const TrafficShow &) const = default;
};
