#pragma once

// Material 3's focus indicator for the kit's painted elements: a 3-pixel ring in the secondary colour over the
// element's outline, shown while the element holds focus that came from the keyboard (Tab, Backtab, a shortcut),
// never after a click.
//
//     FocusRing::track(this);                                  // in the constructor
//     if (FocusRing::shown(this))                              // at the end of paintEvent
//         FocusRing::paint(painter, QRectF(rect()), radius);

class QPainter;
class QRectF;
class QWidget;

namespace FocusRing {

// Follows the widget's focus changes and repaints it when the ring comes or goes.
void track(QWidget *widget);
bool shown(const QWidget *widget);
// The ring just inside `shape`, whose corners have `radius`.
void paint(QPainter &painter, const QRectF &shape, double radius);

} // namespace FocusRing
