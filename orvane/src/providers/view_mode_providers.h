#pragma once

// The layout class of the view, from the width of viewSizeProvider: mobile up to 600, laptop up to 840, desktop
// above (and while the width is not a number).

#include "enum/enum.h"
#include "providers/provider.h"

ViewMode viewModeForWidth(double width);

// Kept alive.
extern const Provider<double> viewWidthProvider;
extern const Provider<ViewMode> viewModeProvider;
extern const Provider<bool> isMobileViewProvider;
