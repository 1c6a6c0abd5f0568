/*
 * Builds a Material 3 colour scheme from a seed in two stages. palettesFor derives six tonal
 * palettes from the seed's HCT hue and chroma according to the variant. generateColorScheme then
 * describes each accent, container, text and outline role as a DynamicColor: a palette, a tone for
 * light and dark, the role it must read against and a contrast curve, with each accent paired to
 * its container. These descriptions point at each other and at the palettes, all locals of that
 * function, and are resolved into colours before it returns, while the surfaces take fixed palette
 * tones. roleMembers is the name-to-member table used by roles() and by the scheme cache.
 */
#include "widgets/color_scheme.h"

#include "widgets/color_ext.h"
#include "widgets/dynamic_color.h"
#include "widgets/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Initialised by position, so each brace list below must keep the order primary, secondary,
// tertiary, neutral, neutral variant, error.
struct Palettes
{
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// The hue of `source` turned by the rotation of the band it lies in (bands start at the given hues).
double rotatedHue(double source, const std::array<double, 9> &hues, const std::array<double, 9> &rotations)
{
    // Band i covers [hues[i], hues[i + 1]); e.g. a hue of 50 falls in [41, 61) and takes
    // rotations[1], 15 for the vibrant secondary, giving 65.
    for (std::size_t i = 0; i + 1 < hues.size(); ++i) {
        if (source >= hues[i] && source < hues[i + 1])
            return ColorMath::sanitizeDegrees(source + rotations[i]);
    }
    // A hue outside [0, 360), such as 360 itself, is returned unturned.
    return source;
}

constexpr std::array<double, 9> kBandHues{0, 41, 61, 101, 131, 181, 251, 301, 360};

Palettes palettesFor(const Hct &source, SchemeVariant variant)
{
    const double h = source.hue;
    const double c = source.chroma;
    // The error palette is the same for every variant and seed.
    const TonalPalette error(25, 84);
    switch (variant) {
    case SchemeVariant::monochrome:
        // Chroma 0 in all six: greys of the seed's hue.
        return {{h, 0}, {h, 0}, {h, 0}, {h, 0}, {h, 0}, error};
    case SchemeVariant::neutral:
        return {{h, 12}, {h, 8}, {h, 16}, {h, 2}, {h, 2}, error};
    case SchemeVariant::vibrant:
        return {{h, 200},
                {rotatedHue(h, kBandHues, {18, 15, 10, 12, 15, 18, 15, 12, 12}), 24},
                {rotatedHue(h, kBandHues, {35, 30, 20, 25, 30, 35, 30, 25, 25}), 32},
                {h, 10},
                {h, 12},
                error};
    case SchemeVariant::expressive:
        // The expressive primary and neutrals shift the seed's hue by fixed amounts; only
        // secondary and tertiary use the bands.
        return {{h + 240, 40},
                {rotatedHue(h, kBandHues, {45, 95, 45, 20, 45, 90, 45, 45, 45}), 24},
                {rotatedHue(h, kBandHues, {120, 120, 20, 45, 20, 15, 20, 120, 120}), 32},
                {h + 15, 8},
                {h + 15, 12},
                error};
    case SchemeVariant::fidelity:
    case SchemeVariant::content:
        // Primary keeps the seed's chroma. E.g. chroma 60 gives secondary and tertiary max(28, 30)
        // = 30 and neutrals 7.5 and 11.5, while chroma 80 gives max(48, 40) = 48.
        return {{h, c},
                {h, std::max(c - 32.0, c * 0.5)},
                {h + 60, std::max(c - 32.0, c * 0.5)},
                {h, c / 8.0},
                {h, c / 8.0 + 4.0},
                error};
    case SchemeVariant::rainbow:
        return {{h, 48}, {h, 16}, {h + 60, 24}, {h, 0}, {h, 0}, error};
    case SchemeVariant::fruitSalad:
        return {{h - 50, 48}, {h - 50, 36}, {h, 36}, {h, 10}, {h, 16}, error};
    case SchemeVariant::tonalSpot:
        // Tonal spot, and any value not listed, takes the palettes after the switch.
        break;
    }
    return {{h, 36}, {h, 16}, {h + 60, 24}, {h, 6}, {h, 8}, error};
}

// The contrast curves of the roles (reduced, standard, medium, high).
constexpr ContrastCurve kAccentCurve{3, 4.5, 7, 7};
constexpr ContrastCurve kContainerCurve{1, 1, 3, 4.5};
constexpr ContrastCurve kTextCurve{4.5, 7, 11, 21};
constexpr ContrastCurve kMutedTextCurve{3, 4.5, 7, 11};
constexpr ContrastCurve kOutlineCurve{1.5, 3, 4.5, 7};
// Tones an accent and its container keep apart.
constexpr double kPairDelta = 10;

// From `tone` towards darker (lighter) tones, the first whose colour reaches the palette's chroma, or the one with
// the most chroma before it falls again: a container as colourful as its palette allows.
double toneWithPaletteChroma(const TonalPalette &palette, double tone, bool byDecreasingTone)
{
    // The chroma actually reachable at tone t, found by a round trip through ARGB; it can be less
    // than the palette's chroma.
    const auto chromaAt = [&palette](double t) {
        return Hct::fromArgb(Hct::toArgb(palette.hue(), palette.chroma(), t)).chroma;
    };
    const double wanted = palette.chroma();
    double answer = tone;
    double closest = chromaAt(tone);
    // Already as colourful as wanted at the starting tone.
    if (closest >= wanted)
        return answer;
    double peak = closest;
    // Moves one tone per step and stops at the first step whose chroma is within 0.4 of the wanted
    // one or below the highest seen so far, returning that step's tone. E.g. wanting 40 from a
    // start of 20, steps of 26, 33 and 31 stop at the third.
    while (closest < wanted) {
        answer += byDecreasingTone ? -1.0 : 1.0;
        const double candidate = chromaAt(answer);
        if (peak > candidate || std::abs(candidate - wanted) < 0.4)
            break;
        if (std::abs(candidate - wanted) < std::abs(closest - wanted))
            closest = candidate;
        peak = std::max(peak, candidate);
    }
    return answer;
}

// Yellow-greens of low tone read as spoiled: such a tone is lifted to 70.
double toneLiftedIfDisliked(const TonalPalette &palette, double tone)
{
    const Hct hct = Hct::fromArgb(palette.tone(tone));
    // All four values are rounded first. E.g. hue 100, chroma 30 and tone 40 is disliked and
    // becomes 70, while the same colour at tone 65 is kept.
    const bool disliked = std::round(hct.hue) >= 90 && std::round(hct.hue) <= 111 && std::round(hct.chroma) > 16 &&
                          std::round(hct.tone) < 65;
    return disliked ? 70 : tone;
}

} // namespace

const std::vector<std::pair<QString, QColor ColorScheme::*>> &ColorScheme::roleMembers()
{
    // Built once, on the first call. The cache stores roles in this order and checks only their
    // count, so reordering roles changes the meaning of stored entries unless the cache's
    // generation is raised.
    static const std::vector<std::pair<QString, QColor ColorScheme::*>> members{
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"inversePrimary", &ColorScheme::inversePrimary},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"tertiary", &ColorScheme::tertiary},
        {"onTertiary", &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"error", &ColorScheme::error},
        {"onError", &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer},
        {"onErrorContainer", &ColorScheme::onErrorContainer},
        {"surface", &ColorScheme::surface},
        {"onSurface", &ColorScheme::onSurface},
        {"surfaceVariant", &ColorScheme::surfaceVariant},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"surfaceDim", &ColorScheme::surfaceDim},
        {"surfaceBright", &ColorScheme::surfaceBright},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"onInverseSurface", &ColorScheme::onInverseSurface},
        {"shadow", &ColorScheme::shadow},
        {"scrim", &ColorScheme::scrim},
        {"surfaceTint", &ColorScheme::surfaceTint}};
    return members;
}

std::vector<std::pair<QString, QColor>> ColorScheme::roles() const
{
    std::vector<std::pair<QString, QColor>> named;
    // Reads each role through its pointer to member, so names and values follow the table's order.
    for (const auto &[name, member] : roleMembers())
        named.emplace_back(name, this->*member);
    return named;
}

ColorScheme generateColorScheme(QColor seed, Brightness brightness, SchemeVariant variant)
{
    // rgb() makes the seed opaque before conversion.
    const Hct source = Hct::fromArgb(seed.rgb());
    const Palettes p = palettesFor(source, variant);
    const bool dark = brightness == Brightness::dark;
    const bool monochrome = variant == SchemeVariant::monochrome;
    // Content and fidelity keep the seed's own tone for the containers, so that the seed itself shows.
    const bool fidelity = variant == SchemeVariant::content || variant == SchemeVariant::fidelity;
    // The tone of a role in the light and in the dark scheme.
    const auto fixed = [dark](double light, double darkTone) { return [=] { return dark ? darkTone : light; }; };
    // fixed above returns a tone function that chooses between its two tones by brightness. pick,
    // used for the surfaces, takes one fixed tone with no contrast adjustment.
    const auto pick = [dark](const TonalPalette &palette, double light, double darkTone) {
        return QColor::fromRgb(palette.tone(dark ? darkTone : light));
    };

    // Accents and text are measured against the surface farthest from them.
    const DynamicColor highestSurface{&p.neutral, fixed(87, 24)};
    // Tone 20 in light and 90 in dark, opposite to the surfaces; it is the background of
    // inversePrimary and onInverseSurface and is also a role itself.
    const DynamicColor inverseSurface{&p.neutral, fixed(20, 90)};

    // Monochrome accents are black in light and white in dark.
    DynamicColor primary{&p.primary, monochrome ? fixed(0, 100) : fixed(40, 80), &highestSurface, kAccentCurve};
    DynamicColor primaryContainer{&p.primary, monochrome ? fixed(25, 85) : fixed(90, 30), &highestSurface,
                                  kContainerCurve};
    // The primary container starts from the seed's own tone in both brightnesses.
    if (fidelity)
        primaryContainer.tone = [tone = source.tone] { return tone; };
    // Both roles hold the same pair, container first and accent second, 10 tones apart. The
    // pointers are to these locals, so every role must be resolved before this function returns.
    primary.toneDeltaPair = primaryContainer.toneDeltaPair = ToneDeltaPair{&primaryContainer, &primary, kPairDelta};
    const DynamicColor onPrimary{&p.primary, monochrome ? fixed(90, 10) : fixed(100, 20), &primary, kTextCurve};
    DynamicColor onPrimaryContainer{&p.primary, monochrome ? fixed(100, 0) : fixed(10, 90), &primaryContainer,
                                    kTextCurve};
    // Measured against the inverse surface rather than the highest surface.
    const DynamicColor inversePrimary{&p.primary, fixed(80, 40), &inverseSurface, kAccentCurve};

    DynamicColor secondary{&p.secondary, fixed(40, 80), &highestSurface, kAccentCurve};
    DynamicColor secondaryContainer{&p.secondary, fixed(90, 30), &highestSurface, kContainerCurve};
    // Starts from 90 and moves towards darker tones in light, or from 30 towards lighter tones in
    // dark, to wherever toneWithPaletteChroma stops for the secondary palette.
    if (fidelity)
        secondaryContainer.tone = [&p, dark] { return toneWithPaletteChroma(p.secondary, dark ? 30 : 90, !dark); };
    secondary.toneDeltaPair = secondaryContainer.toneDeltaPair =
        ToneDeltaPair{&secondaryContainer, &secondary, kPairDelta};
    const DynamicColor onSecondary{&p.secondary, fixed(100, 20), &secondary, kTextCurve};
    DynamicColor onSecondaryContainer{&p.secondary, fixed(10, 90), &secondaryContainer, kTextCurve};

    DynamicColor tertiary{&p.tertiary, fixed(40, 80), &highestSurface, kAccentCurve};
    DynamicColor tertiaryContainer{&p.tertiary, fixed(90, 30), &highestSurface, kContainerCurve};
    // The seed's tone, lifted to 70 when the tertiary palette's colour at that tone is a disliked
    // yellow-green.
    if (fidelity)
        tertiaryContainer.tone = [&p, tone = source.tone] { return toneLiftedIfDisliked(p.tertiary, tone); };
    tertiary.toneDeltaPair = tertiaryContainer.toneDeltaPair = ToneDeltaPair{&tertiaryContainer, &tertiary, kPairDelta};
    const DynamicColor onTertiary{&p.tertiary, fixed(100, 20), &tertiary, kTextCurve};
    DynamicColor onTertiaryContainer{&p.tertiary, fixed(10, 90), &tertiaryContainer, kTextCurve};

    // Each text tone uses its container's tone function, its starting tone rather than the
    // resolved colour, and asks for a contrast of 4.5 with it.
    if (fidelity) {
        // Text on a container of the seed's tone: whichever of light or dark reads on it.
        for (auto [text, container] :
             {std::pair{&onPrimaryContainer, &primaryContainer}, std::pair{&onSecondaryContainer, &secondaryContainer},
              std::pair{&onTertiaryContainer, &tertiaryContainer}})
            text->tone = [container] { return DynamicTone::foregroundTone(container->tone(), 4.5); };
    }

    DynamicColor error{&p.error, fixed(40, 80), &highestSurface, kAccentCurve};
    DynamicColor errorContainer{&p.error, fixed(90, 30), &highestSurface, kContainerCurve};
    error.toneDeltaPair = errorContainer.toneDeltaPair = ToneDeltaPair{&errorContainer, &error, kPairDelta};
    const DynamicColor onError{&p.error, fixed(100, 20), &error, kTextCurve};
    const DynamicColor onErrorContainer{&p.error, fixed(10, 90), &errorContainer, kTextCurve};

    const DynamicColor onSurface{&p.neutral, fixed(10, 90), &highestSurface, kTextCurve};
    const DynamicColor onSurfaceVariant{&p.neutralVariant, fixed(30, 80), &highestSurface, kMutedTextCurve};
    const DynamicColor outline{&p.neutralVariant, fixed(50, 60), &highestSurface, kOutlineCurve};
    const DynamicColor outlineVariant{&p.neutralVariant, fixed(80, 30), &highestSurface, kContainerCurve};
    const DynamicColor onInverseSurface{&p.neutral, fixed(95, 20), &inverseSurface, kTextCurve};

    // Each role is resolved with the same brightness flag that its tone functions captured.
    const auto resolve = [dark](const DynamicColor &role) { return QColor::fromRgb(role.argb(dark)); };
    ColorScheme s;
    s.brightness = brightness;
    s.primary = resolve(primary);
    s.onPrimary = resolve(onPrimary);
    s.primaryContainer = resolve(primaryContainer);
    s.onPrimaryContainer = resolve(onPrimaryContainer);
    s.inversePrimary = resolve(inversePrimary);
    s.secondary = resolve(secondary);
    s.onSecondary = resolve(onSecondary);
    s.secondaryContainer = resolve(secondaryContainer);
    s.onSecondaryContainer = resolve(onSecondaryContainer);
    s.tertiary = resolve(tertiary);
    s.onTertiary = resolve(onTertiary);
    s.tertiaryContainer = resolve(tertiaryContainer);
    s.onTertiaryContainer = resolve(onTertiaryContainer);
    s.error = resolve(error);
    s.onError = resolve(onError);
    s.errorContainer = resolve(errorContainer);
    s.onErrorContainer = resolve(onErrorContainer);
    // Light surfaces run from 100 down to 87 and dark ones from 4 up to 24. The highestSurface
    // role above uses 87 and 24, the light dim and dark bright tones.
    s.surface = pick(p.neutral, 98, 6);
    s.onSurface = resolve(onSurface);
    s.surfaceVariant = pick(p.neutralVariant, 90, 30);
    s.onSurfaceVariant = resolve(onSurfaceVariant);
    s.surfaceDim = pick(p.neutral, 87, 6);
    s.surfaceBright = pick(p.neutral, 98, 24);
    s.surfaceContainerLowest = pick(p.neutral, 100, 4);
    s.surfaceContainerLow = pick(p.neutral, 96, 10);
    s.surfaceContainer = pick(p.neutral, 94, 12);
    s.surfaceContainerHigh = pick(p.neutral, 92, 17);
    s.surfaceContainerHighest = pick(p.neutral, 90, 22);
    s.outline = resolve(outline);
    s.outlineVariant = resolve(outlineVariant);
    s.inverseSurface = resolve(inverseSurface);
    s.onInverseSurface = resolve(onInverseSurface);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    // The surface tint follows the resolved primary.
    s.surfaceTint = s.primary;
    return s;
}

ColorScheme ColorSchemeExtension::toPureBlack(const ColorScheme &scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    ColorScheme black = scheme;
    black.surface = QColor(0, 0, 0);
    // darken by 5 lowers the HSL lightness by 0.05; the other surface containers keep their tones.
    black.surfaceContainer = ColorExtension::darken(scheme.surfaceContainer, 5);
    return black;
}
