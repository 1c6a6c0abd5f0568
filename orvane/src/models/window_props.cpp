/*
 * Computes the main window's starting size with a fallback, and defines the WindowProps record.
 */
#include "models/window_props.h"

QSizeF WindowPropsExt::size(const WindowProps &props)
{
    if (props.width <= 0 || props.height <= 0)
        return QSizeF(1050, 720);
    return QSizeF(props.width, props.height);
}

ORVANE_RECORD_DEFINE(WindowProps)
