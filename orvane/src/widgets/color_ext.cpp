/*
 * Computes the colour helpers that need more than an alpha change: darkening in HSL, channel
 * interpolation and tone correction for legibility.
 */
#include "widgets/color_ext.h"

#include "widgets/dynamic_color.h"
#include "widgets/hct.h"

#include <algorithm>

namespace ColorExtension {

QColor darken(const QColor &color, int value)
{
    if (value < 1)
        return color;
    if (value > 100)
        return QColor(0, 0, 0);
    QColor hsl = color.toHsl();
    // E.g. lightness 0.50 with value 10 gives 0.40, and the clamp turns 0.05 with value 10 into 0.
    const double lightness = std::clamp(hsl.lightnessF() - value / 100.0, 0.0, 1.0);
    // The alpha of the input is carried over.
    hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, color.alphaF());
    return hsl.toRgb();
}

QColor lerp(const QColor &from, const QColor &to, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

QColor blendDarken(const QColor &color, bool darkTheme, double factor)
{
    return lerp(color, darkTheme ? QColor(255, 255, 255) : QColor(0, 0, 0), factor);
}

QColor readableOn(const QColor &color, const QColor &background, double ratio)
{
    const Hct shown = Hct::fromArgb(color.rgb());
    const double backgroundTone = Hct::fromArgb(background.rgb()).tone;
    // Contrast is judged on HCT tones alone; rgb() drops the alpha of both colours.
    if (ColorMath::contrastRatioOfTones(shown.tone, backgroundTone) >= ratio)
        return color;
    // Only the tone moves; the hue and chroma of color stay.
    return QColor::fromRgb(Hct::toArgb(shown.hue, shown.chroma, DynamicTone::foregroundTone(backgroundTone, ratio)));
}

} // namespace ColorExtension
