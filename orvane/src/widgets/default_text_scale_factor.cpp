/*
 * Computes the primary screen's logical DPI over 96 on the first call, then returns that stored
 * value.
 */
#include "widgets/default_text_scale_factor.h"

#include <QGuiApplication>
#include <QScreen>

double defaultTextScaleFactor()
{
    static const double factor = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    }();
    return factor;
}
