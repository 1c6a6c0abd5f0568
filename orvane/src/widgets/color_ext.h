#pragma once

// Colour helpers: alpha variants (an absolute 8-bit alpha, not multiplied with the colour's own), darkening
// in HSL, blending towards white or black, and a colour moved in tone until it reads on a background.

#include <QColor>

namespace ColorExtension {

inline QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
inline QColor opacity0(const QColor &c)
{
    return withAlpha(c, 0);
}
inline QColor opacity10(const QColor &c)
{
    return withAlpha(c, 15);
}
inline QColor opacity15(const QColor &c)
{
    return withAlpha(c, 38);
}
inline QColor opacity38(const QColor &c)
{
    return withAlpha(c, 97);
}
inline QColor opacity50(const QColor &c)
{
    return withAlpha(c, 128);
}
inline QColor opacity60(const QColor &c)
{
    return withAlpha(c, 153);
}
inline QColor opacity80(const QColor &c)
{
    return withAlpha(c, 204);
}

// Below 1: unchanged; above 100: opaque black; otherwise the HSL lightness lowered by value / 100 (clamped).
QColor darken(const QColor &color, int value = 10);
// `factor` of the way towards white in a dark theme, towards black in a light one (0 unchanged, 1 all the way).
QColor blendDarken(const QColor &color, bool darkTheme, double factor);
// Straight interpolation of all four channels.
QColor lerp(const QColor &from, const QColor &to, double t);
// `color` (opaque) as it reads on the opaque `background`: unchanged when their contrast reaches `ratio`, else of
// the same hue and chroma at the tone nearest the background's that reaches it, on the side text reads best.
QColor readableOn(const QColor &color, const QColor &background, double ratio);

// The Material 3 state layer over an element: 8 % of its content colour on hover, 10 % while pressed.
inline QColor stateLayer(const QColor &content, bool hovered, bool pressed)
{
    return withAlpha(content, pressed ? 26 : hovered ? 20 : 0);
}

} // namespace ColorExtension
