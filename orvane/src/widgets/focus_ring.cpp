/*
 * Keeps a per-widget flag saying whether its focus came from the keyboard, and paints the ring
 * from it. An event filter parented to each tracked widget rewrites a dynamic property on every
 * FocusIn and FocusOut and repaints the widget. shown() reads that flag together with hasFocus(),
 * and paint() draws a surface-coloured gap line just inside a secondary-coloured ring. track()
 * must run before focus changes for the flag ever to be set.
 */
#include "widgets/focus_ring.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Dynamic property holding the flag; it reads false until the first focus event after track().
constexpr char keyboardFocusProperty[] = "orvaneKeyboardFocus";
constexpr double ringWidth = 3;
constexpr double gapWidth = 1.5;

class FocusFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only focus events matter, and returning false in every case lets the widget still handle
        // them as usual.
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        bool fromKeyboard = false;
        // FocusOut leaves fromKeyboard false, so losing focus clears the flag, and so does a
        // FocusIn from a click or any other reason.
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            fromKeyboard =
                reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        }
        widget->setProperty(keyboardFocusProperty, fromKeyboard);
        widget->update();
        return false;
    }
};

} // namespace

void FocusRing::track(QWidget *widget)
{
    // The filter is a child of the widget, so it is deleted with it.
    widget->installEventFilter(new FocusFollower(widget));
}

bool FocusRing::shown(const QWidget *widget)
{
    return widget->hasFocus() && widget->property(keyboardFocusProperty).toBool();
}

void FocusRing::paint(QPainter &painter, const QRectF &shape, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const ColorScheme &scheme = Theme::current().scheme();
    // Drawn over the element's own edge, the ring is set off from a filled element by a line of the surface.
    const double gapInset = ringWidth + gapWidth / 2;
    // Example: with radius 12, the gap line sits 3.75 pixels in with corner radius 8.25; a radius
    // below 3.75 gives square corners rather than a negative radius.
    const double gapRadius = std::max(0.0, radius - gapInset);
    painter.setPen(QPen(scheme.surface, gapWidth));
    painter.drawRoundedRect(shape.adjusted(gapInset, gapInset, -gapInset, -gapInset), gapRadius, gapRadius);
    painter.setPen(QPen(scheme.secondary, ringWidth));
    // A pen is centred on its path, so insetting by half the width keeps the 3-pixel ring inside
    // shape (0 to 3); the 1.5-wide gap stroked at 3.75 spans 3 to 4.5, meeting the ring's inner
    // edge.
    const double inset = ringWidth / 2;
    const double inner = std::max(0.0, radius - inset);
    painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), inner, inner);
    // save/restore hands the caller back its pen, brush and render hints.
    painter.restore();
}
