#pragma once

// Material's dynamic colour rules: a role proposes a tone of its palette; the tone is then moved as little as
// needed to reach the contrast its curve asks against its background, and two roles drawn on or beside each other
// (a container and its accent) are kept a tone delta apart, out of the 50..59 band where neither black nor white
// text reads well.

#include "widgets/tonal_palette.h"

#include <functional>
#include <optional>

// The contrast ratio a role needs against its background at each contrast level; the schemes here are made at the
// standard level.
struct ContrastCurve
{
    double reduced, standard, medium, high;
};

struct DynamicColor;

// `nearer` stays nearer to the common background in tone, `farther` at least `delta` farther from it.
struct ToneDeltaPair
{
    const DynamicColor *nearer;
    const DynamicColor *farther;
    double delta;
};

struct DynamicColor
{
    const TonalPalette *palette = nullptr;
    // The tone the role proposes before any contrast rule.
    std::function<double()> tone;
    const DynamicColor *background = nullptr;
    std::optional<ContrastCurve> contrastCurve;
    std::optional<ToneDeltaPair> toneDeltaPair;

    // `dark`: the scheme's brightness (a pair's farther role moves lighter in the dark scheme, darker in the light).
    double resolvedTone(bool dark) const;
    QRgb argb(bool dark) const
    {
        return palette->tone(resolvedTone(dark));
    }
};

namespace DynamicTone {
// The tone lighter (darker) than `tone` by the contrast `ratio`, or -1 when no tone is.
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
// The tone of text on a background of `backgroundTone` that reaches `ratio`, or comes closest: light text on
// backgrounds below 60, dark text otherwise, unless only the other side reaches the ratio.
double foregroundTone(double backgroundTone, double ratio);
} // namespace DynamicTone
