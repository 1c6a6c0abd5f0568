#pragma once

// The theme settings of the settings document.

#include "models/record.h"

#include <QList>

#include <optional>

ORVANE_ENUM(ThemeMode, system, light, dark)

// The dynamic-colour scheme variants of Material Design 3.
ORVANE_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow, fruitSalad)

struct TextScale
{
    // Use `scale` instead of the platform's text-scale factor.
    bool enable = false;
    double scale = 1.0;

    ORVANE_RECORD(TextScale, ORVANE_FIELD(enable), ORVANE_FIELD(scale))
};

// Colours are 32-bit ARGB values (alpha in the highest byte), kept as read so that a stored value writes back
// unchanged.
struct ThemeProps
{
    // Seed colour of the colour scheme; none follows the system accent colour.
    std::optional<qint64> primaryColor;
    QList<qint64> primaryColors{0xFF5B5BF0, 0xFF7F56D9, 0xFF5B41E1, 0xFFEEECF9, 0xFF795548,
                                0xFF03A9F4, 0xFFBBC9CC, 0xFFABD397, 0xFF665390};
    ThemeMode themeMode = ThemeMode::light;
    SchemeVariant schemeVariant = SchemeVariant::content;
    // The dark scheme is turned to pure black.
    bool pureBlack = false;
    TextScale textScale;

    // Null, or an object that fails to read for any reason, gives defaultThemeProps(). Never fails.
    static ThemeProps safeFromJson(const Json &json);

    ORVANE_RECORD(ThemeProps, ORVANE_FIELD(primaryColor), ORVANE_FIELD(primaryColors), ORVANE_FIELD(themeMode),
                  ORVANE_FIELD(schemeVariant), ORVANE_FIELD(pureBlack), ORVANE_FIELD(textScale))
};

// The theme of a document without a readable theme: seed 0xFF5B41E1, light, scheme variant content. Created at
// first use and shared for the life of the process.
const ThemeProps &defaultThemeProps();
