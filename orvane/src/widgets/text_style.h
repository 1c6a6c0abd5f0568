#pragma once

// A text style of the type scale: a font and, optionally, a colour (none: the colour of where it is drawn).

#include <QColor>
#include <QFont>

#include <optional>

struct TextStyle
{
    QFont font;
    std::optional<QColor> color;

    QColor colorOr(const QColor &fallback) const
    {
        return color.value_or(fallback);
    }
};

namespace TextStyleExtension {

// Font size grown by `n` pixels.
TextStyle adjustSize(TextStyle style, int n);
// The colour at alpha 204 / 153; a style without colour stays without.
TextStyle toLight(TextStyle style);
TextStyle toLighter(TextStyle style);
// Weight 500 / 700.
TextStyle toSoftBold(TextStyle style);
TextStyle toBold(TextStyle style);
TextStyle withColor(TextStyle style, const QColor &color);

} // namespace TextStyleExtension
