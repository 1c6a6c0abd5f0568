#include "widgets/color_scheme.h"

#include "widgets/color_ext.h"
#include "widgets/tonal_palette.h"

#include <algorithm>
#include <array>

namespace {

struct Palettes
{
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// The hue of `source` turned by the rotation of the band it lies in (bands start at the given hues).
double rotatedHue(double source, const std::array<double, 9> &hues, const std::array<double, 9> &rotations)
{
    for (std::size_t i = 0; i + 1 < hues.size(); ++i) {
        if (source >= hues[i] && source < hues[i + 1])
            return ColorMath::sanitizeDegrees(source + rotations[i]);
    }
    return source;
}

constexpr std::array<double, 9> kBandHues{0, 41, 61, 101, 131, 181, 251, 301, 360};

Palettes palettesFor(const Hct &source, SchemeVariant variant)
{
    const double h = source.hue;
    const double c = source.chroma;
    const TonalPalette error(25, 84);
    switch (variant) {
    case SchemeVariant::monochrome:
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
        return {{h + 240, 40},
                {rotatedHue(h, kBandHues, {45, 95, 45, 20, 45, 90, 45, 45, 45}), 24},
                {rotatedHue(h, kBandHues, {120, 120, 20, 45, 20, 15, 20, 120, 120}), 32},
                {h + 15, 8},
                {h + 15, 12},
                error};
    case SchemeVariant::fidelity:
    case SchemeVariant::content:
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
        break;
    }
    return {{h, 36}, {h, 16}, {h + 60, 24}, {h, 6}, {h, 8}, error};
}

// Text on a container of this tone: white-ish on dark containers, near-black on light ones.
double foregroundTone(double backgroundTone)
{
    return backgroundTone < 60 ? 100 : 10;
}

} // namespace

const std::vector<std::pair<QString, QColor ColorScheme::*>> &ColorScheme::roleMembers()
{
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
    for (const auto &[name, member] : roleMembers())
        named.emplace_back(name, this->*member);
    return named;
}

ColorScheme generateColorScheme(QColor seed, Brightness brightness, SchemeVariant variant)
{
    const Hct source = Hct::fromArgb(seed.rgb());
    const Palettes p = palettesFor(source, variant);
    const bool dark = brightness == Brightness::dark;
    // The tone of a role in the light and in the dark scheme.
    const auto pick = [dark](const TonalPalette &palette, double light, double darkTone) {
        return QColor::fromRgb(palette.tone(dark ? darkTone : light));
    };

    ColorScheme s;
    s.brightness = brightness;
    if (variant == SchemeVariant::monochrome) {
        s.primary = pick(p.primary, 0, 100);
        s.onPrimary = pick(p.primary, 90, 10);
        s.primaryContainer = pick(p.primary, 25, 85);
        s.onPrimaryContainer = pick(p.primary, 100, 0);
    } else if (variant == SchemeVariant::content || variant == SchemeVariant::fidelity) {
        // The container keeps the seed's own tone, so that the seed itself shows.
        s.primary = pick(p.primary, 40, 80);
        s.onPrimary = pick(p.primary, 100, 20);
        s.primaryContainer = QColor::fromRgb(p.primary.tone(source.tone));
        s.onPrimaryContainer = QColor::fromRgb(p.primary.tone(foregroundTone(source.tone)));
    } else {
        s.primary = pick(p.primary, 40, 80);
        s.onPrimary = pick(p.primary, 100, 20);
        s.primaryContainer = pick(p.primary, 90, 30);
        s.onPrimaryContainer = pick(p.primary, 10, 90);
    }
    s.inversePrimary = pick(p.primary, 80, 40);
    s.secondary = pick(p.secondary, 40, 80);
    s.onSecondary = pick(p.secondary, 100, 20);
    s.secondaryContainer = pick(p.secondary, 90, 30);
    s.onSecondaryContainer = pick(p.secondary, 10, 90);
    s.tertiary = pick(p.tertiary, 40, 80);
    s.onTertiary = pick(p.tertiary, 100, 20);
    s.tertiaryContainer = pick(p.tertiary, 90, 30);
    s.onTertiaryContainer = pick(p.tertiary, 10, 90);
    s.error = pick(p.error, 40, 80);
    s.onError = pick(p.error, 100, 20);
    s.errorContainer = pick(p.error, 90, 30);
    s.onErrorContainer = pick(p.error, 10, 90);
    s.surface = pick(p.neutral, 98, 6);
    s.onSurface = pick(p.neutral, 10, 90);
    s.surfaceVariant = pick(p.neutralVariant, 90, 30);
    s.onSurfaceVariant = pick(p.neutralVariant, 30, 80);
    s.surfaceDim = pick(p.neutral, 87, 6);
    s.surfaceBright = pick(p.neutral, 98, 24);
    s.surfaceContainerLowest = pick(p.neutral, 100, 4);
    s.surfaceContainerLow = pick(p.neutral, 96, 10);
    s.surfaceContainer = pick(p.neutral, 94, 12);
    s.surfaceContainerHigh = pick(p.neutral, 92, 17);
    s.surfaceContainerHighest = pick(p.neutral, 90, 22);
    s.outline = pick(p.neutralVariant, 50, 60);
    s.outlineVariant = pick(p.neutralVariant, 80, 30);
    s.inverseSurface = pick(p.neutral, 20, 90);
    s.onInverseSurface = pick(p.neutral, 95, 20);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    s.surfaceTint = s.primary;
    return s;
}

ColorScheme ColorSchemeExtension::toPureBlack(const ColorScheme &scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    ColorScheme black = scheme;
    black.surface = QColor(0, 0, 0);
    black.surfaceContainer = ColorExtension::darken(scheme.surfaceContainer, 5);
    return black;
}
