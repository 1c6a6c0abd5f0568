#pragma once

// The colour schemes of the light and the dark theme, from the theme settings' seed and scheme variant.

#include "providers/family.h"
#include "providers/notifier_provider.h"
#include "providers/provider.h"
#include "widgets/color_scheme.h"

#include <QRgb>

// The seed in force: `primaryColor` read as ARGB from the highest byte down, or the platform's accent colour
// when it is none.
QColor seedColor(const ThemeProps &props, QRgb platformAccent);

// The platform's accent colour (ARGB), written by the platform layer; the product's default seed until then.
extern const StateProvider<QRgb> platformAccentColorProvider;

// The light scheme's surface container low is the product's fixed 0xFFEDECFD; the dark scheme is as made.
extern const ProviderFamily<ColorScheme, Brightness> genColorSchemeProvider;
