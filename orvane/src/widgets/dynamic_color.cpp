/*
 * Resolves the tone each colour role is drawn at so that it reads against its background. lighter
 * and darker solve for the tone a given contrast ratio away. foregroundTone picks between them by
 * which side of the range the background lies on. DynamicColor::resolvedTone first resolves its
 * background recursively, then keeps its proposed tone or replaces it, and for tone-delta pairs
 * also spaces the two roles apart.
 */
#include "widgets/dynamic_color.h"

#include <algorithm>
#include <cmath>

namespace {

double ratioOfYs(double a, double b)
{
    // The contrast ratio of two luminances on the 0..100 scale: the larger plus 5 over the smaller
    // plus 5.
    return (std::max(a, b) + 5.0) / (std::min(a, b) + 5.0);
}

bool prefersLightForeground(double tone)
{
    return std::round(tone) < 60.0;
}

} // namespace

double DynamicTone::lighter(double tone, double ratio)
{
    if (tone < 0 || tone > 100)
        return -1;
    const double darkY = ColorMath::yFromLstar(tone);
    // Solves (lightY + 5) / (darkY + 5) = ratio: tone 0 (Y 0) at ratio 3 needs Y 10, which is L*
    // about 37.8 and is returned as about 38.2.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1;
    // A little beyond, so that the colour's rounding to sRGB keeps the ratio.
    const double answer = ColorMath::lstarFromY(lightY) + 0.4;
    // A required luminance beyond white (or, in darker, below black) puts the tone outside 0..100
    // and yields -1.
    return answer < 0 || answer > 100 ? -1 : answer;
}

double DynamicTone::darker(double tone, double ratio)
{
    if (tone < 0 || tone > 100)
        return -1;
    const double lightY = ColorMath::yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1;
    const double answer = ColorMath::lstarFromY(darkY) - 0.4;
    return answer < 0 || answer > 100 ? -1 : answer;
}

double DynamicTone::foregroundTone(double backgroundTone, double ratio)
{
    const double lighterTone = lighter(backgroundTone, ratio);
    const double darkerTone = darker(backgroundTone, ratio);
    // When no tone reaches the ratio on one side, that side's extreme (white 100, black 0) stands
    // as its best attempt.
    const double light = lighterTone < 0 ? 100.0 : lighterTone;
    const double dark = darkerTone < 0 ? 0.0 : darkerTone;
    const double lightRatio = ColorMath::contrastRatioOfTones(light, backgroundTone);
    const double darkRatio = ColorMath::contrastRatioOfTones(dark, backgroundTone);
    if (prefersLightForeground(backgroundTone)) {
        // Light text is kept if it reaches the ratio, contrasts at least as much as dark text, or
        // both fall short by a near tie under 0.1; otherwise dark text is chosen.
        const bool negligible = std::abs(lightRatio - darkRatio) < 0.1 && lightRatio < ratio && darkRatio < ratio;
        return lightRatio >= ratio || lightRatio >= darkRatio || negligible ? light : dark;
    }
    return darkRatio >= ratio || darkRatio >= lightRatio ? dark : light;
}

double DynamicColor::resolvedTone(bool dark) const
{
    if (toneDeltaPair) {
        const DynamicColor &nearer = *toneDeltaPair->nearer;
        const DynamicColor &farther = *toneDeltaPair->farther;
        const double delta = toneDeltaPair->delta;
        const double backgroundTone = background->resolvedTone(dark);
        const double expansion = dark ? 1 : -1;
        // Each role first meets its own contrast; a role that already does keeps its tone.
        const auto meetContrast = [backgroundTone](const DynamicColor &role) {
            const double proposed = role.tone();
            const double ratio = role.contrastCurve->standard;
            return ColorMath::contrastRatioOfTones(backgroundTone, proposed) >= ratio
                       ? proposed
                       : DynamicTone::foregroundTone(backgroundTone, ratio);
        };
        double nearTone = meetContrast(nearer);
        double farTone = meetContrast(farther);
        // Then the farther one moves away to the delta; where it cannot, the nearer one gives way.
        if ((farTone - nearTone) * expansion < delta) {
            farTone = std::clamp(nearTone + delta * expansion, 0.0, 100.0);
            // Clamping at 0 or 100 can leave the pair short of delta, and then the nearer tone is
            // pulled back from the clamped farther one.
            if ((farTone - nearTone) * expansion < delta)
                nearTone = std::clamp(farTone - delta * expansion, 0.0, 100.0);
        }
        // A nearer tone in the 50..59 band is pushed out to 60 (dark) or 49 (light), and the
        // farther tone is moved so it stays at least delta beyond it.
        if (nearTone >= 50 && nearTone < 60) {
            nearTone = dark ? 60 : 49;
            farTone = dark ? std::max(farTone, nearTone + delta) : std::min(farTone, nearTone - delta);
        } else if (farTone >= 50 && farTone < 60) {
            farTone = dark ? 60 : 49;
        }
        return this == &nearer ? nearTone : farTone;
    }

    const double proposed = tone();
    if (!background)
        return proposed;
    const double backgroundTone = background->resolvedTone(dark);
    const double ratio = contrastCurve->standard;
    return ColorMath::contrastRatioOfTones(backgroundTone, proposed) >= ratio
               ? proposed
               : DynamicTone::foregroundTone(backgroundTone, ratio);
}
