#pragma once

// What stock Qt widgets get from the theme: a palette of the scheme's roles and one generated style sheet
// (buttons, inputs, scroll bars, tool tips, menus, lists) in the kit's shapes.

#include "widgets/color_scheme.h"

#include <QPalette>
#include <QString>

class Theme;

namespace StyleSheet {

QPalette palette(const ColorScheme &scheme);
QString generate(const Theme &theme);

} // namespace StyleSheet
