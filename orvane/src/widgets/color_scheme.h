#pragma once

// The role colours of a Material 3 colour scheme, and their generation from a seed colour and a scheme
// variant: each variant fixes the hue and chroma of six tonal palettes; the roles take tones of them that the
// dynamic-colour rules keep legible on their backgrounds and apart from the roles they are paired with.

#include "models/brightness.h"
#include "models/theme_props.h"

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

struct ColorScheme
{
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, inverseSurface, onInverseSurface, shadow, scrim, surfaceTint;

    bool isDark() const
    {
        return brightness == Brightness::dark;
    }
    // Every role by its name ("primary", "onSurfaceVariant", ...), in declaration order: for tests and tables.
    std::vector<std::pair<QString, QColor>> roles() const;
    // The member of every role, in the same order: for reading a scheme back from its roles.
    static const std::vector<std::pair<QString, QColor ColorScheme::*>> &roleMembers();

    bool operator==(const ColorScheme &) const = default;
};

// The scheme of `seed` (its alpha is ignored) for one brightness and variant.
ColorScheme generateColorScheme(QColor seed, Brightness brightness, SchemeVariant variant);

namespace ColorSchemeExtension {
// Unchanged unless `pureBlack`; then the surface is opaque black and the surface container the scheme's
// surface container darkened by 5.
ColorScheme toPureBlack(const ColorScheme &scheme, bool pureBlack);
} // namespace ColorSchemeExtension
