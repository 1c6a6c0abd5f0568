/*
 * Implements the header chip, a pill-shaped button whose icon and optional label are centred
 * together as one group. Its fill follows the active and highlight flags, and whether it is
 * enabled follows whether a tap action is set. The constructor registers the accessible interface
 * before the label, routes clicks to the stored action, and resizes and repaints on theme changes.
 * It then clears the action, so a new chip starts disabled. focusInEvent records whether focus
 * arrived by Tab, and paintEvent draws the focus ring only in that case.
 */
#include "screens/dashboard/dashboard_header_chip.h"

#include "screens/dashboard/dashboard_header_chip_accessible.h"
#include "widgets/accessible_factory.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPainter>

namespace {

// Sizes in pixels: the icon box, the icon-to-label gap, the padding on each side and the fixed
// height. sizeHint and paintEvent both measure with these values, so the size asked for and the
// content drawn agree.
constexpr int kChipIconSize = 22;
constexpr int kGap = 6;
constexpr int kHorizontalPadding = 12;
constexpr int kHeight = 38;

} // namespace

DashboardHeaderChip::DashboardHeaderChip(char16_t icon, const QString &label, bool highlight, QWidget *parent)
    : PressButton(parent), m_icon(icon), m_highlight(highlight)
{
    // Before the label: setting it makes the chip's interface.
    registerAccessibleInterface<DashboardHeaderChip, DashboardHeaderChipAccessible>();
    setText(label);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    // The action is looked up at the moment of the click, so a later setOnTap takes effect without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
    // A theme change can change the label font and so the width sizeHint reports; updateGeometry
    // makes the layout ask for it again.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
    // With no action yet, the chip is disabled and transparent to the mouse until a caller sets
    // one.
    setOnTap({});
}

void DashboardHeaderChip::setIcon(char16_t icon)
{
    m_icon = icon;
    update();
}

void DashboardHeaderChip::setActive(bool active)
{
    // Only a highlight chip is a toggle to assistive technology, so only its flip is announced; a
    // plain chip or an unchanged value sends no event.
    const bool turned = m_active != active && m_highlight;
    m_active = active;
    update();
    if (turned) {
        // The state set names which flag changed, not its new value; readers ask state() for the
        // value.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void DashboardHeaderChip::setShowLabel(bool showLabel)
{
    // An unchanged value returns early, which avoids a layout pass.
    if (showLabel == m_showLabel)
        return;
    m_showLabel = showLabel;
    updateGeometry();
    update();
}

void DashboardHeaderChip::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    // An empty function disables the chip and lets the pointer pass through to what lies beneath;
    // paintEvent then draws the content at half alpha.
    setEnabled(bool(m_onTap));
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_onTap);
    update();
}

void DashboardHeaderChip::focusInEvent(QFocusEvent *event)
{
    // The ring marks where Tab has moved to, not where the window put its first focus.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    PressButton::focusInEvent(event);
}

QSize DashboardHeaderChip::sizeHint() const
{
    // Example: a label 50 pixels wide gives 2*12 + 22 + 6 + 50 = 102. Without the label the
    // computed 46 is dropped, and the chip is a 38 by 38 circle.
    int width = 2 * kHorizontalPadding + kChipIconSize;
    if (m_showLabel) {
        const QFontMetrics metrics(Theme::current().text(TypeRole::labelMedium).font);
        width += kGap + metrics.horizontalAdvance(text());
    }
    return {m_showLabel ? width : kHeight, kHeight};
}

void DashboardHeaderChip::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = Theme::current().scheme();
    const bool filled = m_active && m_highlight;
    const QColor surface = filled ? scheme.primary : scheme.surface;
    QColor content = filled ? scheme.onPrimary : scheme.onSurface;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget, and a radius of half the
    // height rounds the ends fully.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // Hover and press lay a translucent coat of the content colour over the fill: 8 percent under
    // the pointer and 10 percent while held down.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor layer = content;
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    if (hasFocus() && m_keyboardFocus) {
        // On the primary fill the ring would not stand out: a band of the surface parts the two.
        if (filled) {
            painter.setPen(QPen(scheme.surface, 2));
            painter.setBrush(Qt::NoBrush);
            // The surface band is drawn at an inset of 3, just inside the 2-pixel ring drawn at an
            // inset of 1.
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), box.height() / 2 - 3, box.height() / 2 - 3);
        }
        painter.setPen(QPen(scheme.secondary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1, box.height() / 2 - 1);
    }
    if (!isEnabled())
        content.setAlphaF(0.5f);
    painter.setPen(content);
    const QFont labelFont = Theme::current().text(TypeRole::labelMedium).font;
    const int labelWidth = m_showLabel ? QFontMetrics(labelFont).horizontalAdvance(text()) : 0;
    const int total = kChipIconSize + (m_showLabel ? kGap + labelWidth : 0);
    // The icon and label are centred as one block. Example: a 102-wide chip with a 50-pixel label
    // has a total of 22 + 6 + 50 = 78, so the block starts at (102 - 78) / 2 = 12.
    const double left = (width() - total) / 2.0;
    painter.setFont(Theme::iconFont(kChipIconSize));
    painter.drawText(QRectF(left, 0, kChipIconSize, height()), Qt::AlignCenter, QString(QChar(m_icon)));
    if (m_showLabel) {
        painter.setFont(labelFont);
        painter.drawText(QRectF(left + kChipIconSize + kGap, 0, labelWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}
