/*
 * Paints the kit's small controls by hand from the current theme's colour scheme and type roles:
 * chips, a check-mark badge and a round check box, plus a wrapper that mutes a child's mouse
 * input. Each painted widget repaints when the theme changes, and those that take focus draw the
 * ring FocusRing tracks. Chips call their stored action from the keyboard or on a left-button
 * release, while the check box keeps its on state through the checkable button it derives from.
 */
#include "widgets/small_elements.h"

#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/focus_ring.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kChipHeight = 32;
constexpr int kChipIcon = 18;

// Ties the widget's repaint to theme changes with the widget as the connection's context, so the
// connection ends with the widget; qOverload picks the argument-free update among its overloads.
void connectRepaint(QWidget *widget)
{
    QObject::connect(&Theme::current(), &Theme::changed, widget, qOverload<>(&QWidget::update));
}

} // namespace

CommonChip::CommonChip(const QString &label, ChipType type, std::function<void()> action, char16_t avatar,
                       QWidget *parent)
    : QWidget(parent), m_label(label), m_type(type), m_action(std::move(action)), m_avatar(avatar)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Only a chip with an action can be tabbed to, since keys on it would otherwise do nothing.
    setFocusPolicy(m_action ? Qt::StrongFocus : Qt::NoFocus);
    FocusRing::track(this);
    connectRepaint(this);
}

QSize CommonChip::sizeHint() const
{
    const QFontMetrics metrics(Theme::current().text(TypeRole::labelLarge).font);
    // 8 of outer padding and 4 of label padding on each side, plus the label; the avatar and the
    // close icon each add an 18 icon and a 4 gap. A 40-pixel label gives 8+4+40+4+8 = 64, or 108
    // with both icons.
    int width = 8 + 4 + metrics.horizontalAdvance(m_label) + 4 + 8;
    if (m_avatar)
        width += kChipIcon + 4;
    if (m_type == ChipType::deletable)
        width += kChipIcon + 4;
    return {width, kChipHeight};
}

QRect CommonChip::deleteIconRect() const
{
    // 8 from the right edge and vertically centred; mouse hits use this square grown by 4 on each
    // side.
    return {width() - 8 - kChipIcon, (height() - kChipIcon) / 2, kChipIcon, kChipIcon};
}

void CommonChip::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(s.outlineVariant, 1));
    painter.setBrush(underMouse() ? ColorExtension::withAlpha(s.onSurfaceVariant, 20) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 8, 8);
    int x = 8;
    if (m_avatar) {
        painter.setPen(s.primary);
        painter.setFont(Theme::iconFont(kChipIcon));
        painter.drawText(QRect(x, 0, kChipIcon, height()), Qt::AlignCenter, QString(QChar(m_avatar)));
        x += kChipIcon + 4;
    }
    painter.setPen(s.onSurfaceVariant);
    painter.setFont(Theme::current().text(TypeRole::labelLarge).font);
    painter.drawText(QRect(x + 4, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    if (m_type == ChipType::deletable) {
        painter.setFont(Theme::iconFont(kChipIcon));
        painter.drawText(deleteIconRect(), Qt::AlignCenter, QString(QChar(Icons::close)));
    }
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), 8);
}

void CommonChip::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's press: an action chip acts, a deletable chip deletes (Delete and Backspace too).
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool remove = m_type == ChipType::deletable && (key == Qt::Key_Delete || key == Qt::Key_Backspace);
    // Space, Return and Enter act on either chip type; when nothing happens the key goes on to the
    // base class so parents still see it.
    if (m_action && (press || remove)) {
        m_action();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommonChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_action)
        return;
    const QPoint at = event->position().toPoint();
    // An action chip acts on a release anywhere inside it, a deletable chip only within the 26x26
    // square around its close icon.
    if (m_type == ChipType::action ? rect().contains(at) : deleteIconRect().adjusted(-4, -4, 4, 4).contains(at))
        m_action();
}

SelectIcon::SelectIcon(QWidget *parent) : QWidget(parent)
{
    setFixedSize(24, 24);
    connectRepaint(this);
}

void SelectIcon::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(s.inversePrimary);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(s.onSurface); // the default icon colour
    painter.setFont(Theme::iconFont(16));
    painter.drawText(rect(), Qt::AlignCenter, QString(QChar(Icons::check)));
}

ActivateBox::ActivateBox(QWidget *child, bool active, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Starts from the opposite state so setActive's early return cannot skip applying the first
    // state to the child.
    m_active = !active;
    setActive(active);
}

void ActivateBox::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Transparent for mouse events: they reach this box's parent instead, for the child and all below it.
    m_child->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // An inactive child also drops out of the tab order.
    m_child->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
}

CommonCheckBox::CommonCheckBox(bool value, QWidget *parent) : PressButton(parent)
{
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    FocusRing::track(this);
    connectRepaint(this);
}

void CommonCheckBox::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An 18x18 circle centred in the widget; at the 40x40 size hint it spans 11 to 29 on both
    // axes.
    const QRectF circle(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18));
    // Material's disabled box: the same marks at 38 % opacity.
    painter.setOpacity(isEnabled() ? 1.0 : 0.38);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.primary);
        painter.drawEllipse(circle);
        painter.setPen(s.onPrimary);
        painter.setFont(Theme::iconFont(14));
        painter.drawText(circle, Qt::AlignCenter, QString(QChar(Icons::check)));
    } else {
        painter.setPen(QPen(s.onSurfaceVariant, 2));
        painter.setBrush(Qt::NoBrush);
        // Pulled in by 1 so the 2-pixel pen stays inside the 18 circle.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (FocusRing::shown(this))
        FocusRing::paint(painter, circle.adjusted(-4, -4, 4, 4), 13);
}
