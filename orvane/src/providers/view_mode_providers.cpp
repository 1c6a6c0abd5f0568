/*
 * Maps the view width to a layout class, and three kept-alive cells chain width, then mode, then
 * mobile flag.
 */
#include "providers/view_mode_providers.h"

#include "providers/app_state_providers.h"
#include "providers/ref.h"

ViewMode viewModeForWidth(double width)
{
    // Both bounds are inclusive: 600 is mobile, 600.5 and 840 are laptop, 840.5 is desktop.
    if (width <= 600) {
        return ViewMode::mobile;
    }
    if (width <= 840) {
        return ViewMode::laptop;
    }
    // Above 840, or not a number: no comparison holds for NaN.
    return ViewMode::desktop;
}

const Provider<double> viewWidthProvider{"viewWidthProvider", Lifetime::keepAlive, [](Ref &ref) {
                                             // Only the width is selected, so height changes leave
                                             // the mode cells alone.
                                             return ref.watch(select(viewSizeProvider, &ViewSize::width));
                                         }};

const Provider<ViewMode> viewModeProvider{"viewModeProvider", Lifetime::keepAlive,
                                          [](Ref &ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); }};

const Provider<bool> isMobileViewProvider{"isMobileViewProvider", Lifetime::keepAlive,
                                          [](Ref &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; }};
