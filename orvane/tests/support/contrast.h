#pragma once

// The contrast ratio of two opaque colours by their relative luminance, and the best contrast any pixel of an area
// of a grab reaches against the colour it is drawn on.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `area` in the grabbed widget's own coordinates; the grab may be of a higher pixel ratio.
inline double bestContrastIn(const QImage &grab, const QRect &area, const QColor &under)
{
    const qreal ratio = grab.devicePixelRatio();
    const QRect pixels = QRect(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                               QPoint(int(area.right() * ratio), int(area.bottom() * ratio)))
                             .intersected(grab.rect());
    double best = 1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            best = std::max(best, contrastRatio(grab.pixelColor(x, y), under));
    }
    return best;
}
