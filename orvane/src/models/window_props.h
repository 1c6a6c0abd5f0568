#pragma once

// The main window's geometry in the settings document.

#include "models/record.h"

#include <QSizeF>

#include <optional>

struct WindowProps
{
    double width = 0;
    double height = 0;
    // Stored, but the window is placed without them.
    std::optional<double> top;
    std::optional<double> left;

    ORVANE_RECORD(WindowProps, ORVANE_FIELD(width), ORVANE_FIELD(height), ORVANE_FIELD(top), ORVANE_FIELD(left))
};

namespace WindowPropsExt {
// The main window's initial size: the stored size, or 1050 x 720 when either side is zero or less (a window that
// was never resized).
QSizeF size(const WindowProps &props);
} // namespace WindowPropsExt
