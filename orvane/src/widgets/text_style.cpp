/*
 * Each helper takes the style by value, changes one property of that copy and returns it, so the
 * calls chain without touching the caller's style.
 */
#include "widgets/text_style.h"

#include "widgets/color_ext.h"

namespace TextStyleExtension {

TextStyle adjustSize(TextStyle style, int n)
{
    style.font.setPixelSize(style.font.pixelSize() + n);
    return style;
}

TextStyle toLight(TextStyle style)
{
    if (style.color)
        style.color = ColorExtension::opacity80(*style.color);
    return style;
}

TextStyle toLighter(TextStyle style)
{
    if (style.color)
        style.color = ColorExtension::opacity60(*style.color);
    return style;
}

TextStyle toSoftBold(TextStyle style)
{
    style.font.setWeight(QFont::Medium);
    return style;
}

TextStyle toBold(TextStyle style)
{
    style.font.setWeight(QFont::Bold);
    return style;
}

TextStyle withColor(TextStyle style, const QColor &color)
{
    style.color = color;
    return style;
}

} // namespace TextStyleExtension
