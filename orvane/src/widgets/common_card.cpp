/*
 * Builds a card: an optional InfoHeader above the child in a zero-margin column, over a surface
 * painted by the static paintSurface with colours picked by type and selection. setOnPressed turns
 * on reacting: focus, cursor, and the hover and press flags that enter, leave and mouse events
 * keep and paintEvent feeds into the surface only for a pressable card. applyForeground copies the
 * foreground into the palette at construction, on selection and on theme change. InfoHeader draws
 * the icon and an elided label, with the full label as tool tip when cut.
 */
#include "widgets/common_card.h"

#include "common/layout_constants.h"
#include "widgets/accessible_factory.h"
#include "widgets/color_ext.h"
#include "widgets/common_card_accessible.h"
#include "widgets/focus_ring.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CommonCard::CommonCard(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    FocusRing::track(this);
    registerAccessibleInterface<CommonCard, CommonCardAccessible>();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_options.info) {
        // The header takes the card's edge insets with the bottom zeroed, so it sits directly on
        // the child.
        auto *header = new InfoHeader(*m_options.info, this);
        QMarginsF padding = baseInfoEdgeInsets();
        padding.setBottom(0);
        header->setContentsMargins(padding.toMargins());
        column->addWidget(header);
    }
    // The child gets stretch 1, taking the height the header leaves.
    if (child)
        column->addWidget(child, 1);
    applyForeground();
    // The palette holds copies of scheme colours, so a theme change must reapply them.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        applyForeground();
        update();
    });
}

void CommonCard::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    // Without an action the card takes no focus, so Tab skips it and keys cannot press it.
    setCursor(m_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onPressed ? Qt::StrongFocus : Qt::NoFocus);
}

void CommonCard::setSelected(bool selected)
{
    m_options.selected = selected;
    applyForeground();
    update();
}

// Text of the content takes the card's foreground unless it sets its own.
void CommonCard::applyForeground()
{
    QPalette palette = this->palette();
    const QColor foreground = foregroundColor(Theme::current().scheme(), m_options.type, m_options.selected);
    palette.setColor(QPalette::WindowText, foreground);
    // Both roles are set so labels and text widgets in the child pick up the same colour.
    palette.setColor(QPalette::Text, foreground);
    setPalette(palette);
}

QColor CommonCard::backgroundColor(const ColorScheme &s, CommonCardType type, bool selected)
{
    // Filled: selected is secondaryContainer at 80 %, else surfaceContainerHigh. Plain:
    // secondaryContainer or surfaceContainerLow.
    if (type == CommonCardType::filled)
        return selected ? ColorExtension::opacity80(s.secondaryContainer) : s.surfaceContainerHigh;
    return selected ? s.secondaryContainer : s.surfaceContainerLow;
}

QColor CommonCard::foregroundColor(const ColorScheme &s, CommonCardType, bool selected)
{
    // The type is ignored; only selection picks the foreground.
    return selected ? s.onSecondaryContainer : s.onSurfaceVariant;
}

std::optional<QColor> CommonCard::borderColor(const ColorScheme &s, CommonCardType type, bool selected,
                                              bool interacting)
{
    // Filled cards have no outline. Plain ones: primary when selected (80 % while interacting);
    // otherwise surfaceContainerHighest, or primary at 60 % while interacting.
    if (type == CommonCardType::filled)
        return std::nullopt;
    if (selected)
        return interacting ? ColorExtension::opacity80(s.primary) : s.primary;
    return interacting ? ColorExtension::opacity60(s.primary) : s.surfaceContainerHighest;
}

void CommonCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A card without an action paints as idle even when hovered or focused.
    const bool reacting = bool(m_onPressed);
    paintSurface(painter, QRectF(rect()), radius(), m_options.type, m_options.selected,
                 {.interacting = reacting && isInteracting(),
                  .hovered = reacting && m_hovered,
                  .pressed = reacting && m_pressed});
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), std::min(radius(), height() / 2.0));
}

void CommonCard::paintSurface(QPainter &painter, const QRectF &rect, double radius, CommonCardType type, bool selected,
                              Interaction interaction)
{
    const ColorScheme &s = Theme::current().scheme();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is capped at half the box height: radius 14 on a 20 px card (box 19) becomes 9.5.
    const double r = std::min(radius, box.height() / 2);
    const std::optional<QColor> border = borderColor(s, type, selected, interaction.interacting);
    painter.setPen(border ? QPen(*border, 1) : QPen(Qt::NoPen));
    painter.setBrush(backgroundColor(s, type, selected));
    painter.drawRoundedRect(box, r, r);
    // Focus alone only changes the outline; the tint layer needs hover or press.
    if (interaction.hovered || interaction.pressed) {
        // State layer of the foreground: 8 % on hover, 10 % pressed.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorExtension::withAlpha(foregroundColor(s, type, selected), interaction.pressed ? 26 : 20));
        painter.drawRoundedRect(box, r, r);
    }
    painter.restore();
}

void CommonCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CommonCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Leaving clears the press, so a release after it is ignored by mouseReleaseEvent.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void CommonCard::mousePressEvent(QMouseEvent *event)
{
    // Ignored events go on to the parent, so a card without an action leaves clicks to what holds
    // it.
    if (!m_onPressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void CommonCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_onPressed || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    // A release outside the card ends the press without acting.
    if (rect().contains(event->position().toPoint()))
        press();
}

void CommonCard::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Space, Return and Enter act at once on key press; other keys get the default handling.
    if (m_onPressed && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommonCard::press()
{
    // Guarded because the accessible press reaches this whether or not an action is set.
    if (m_onPressed)
        m_onPressed();
}

InfoHeader::InfoHeader(Info info, QWidget *parent) : QWidget(parent), m_info(std::move(info))
{
    // A fixed vertical policy keeps the header at its hinted height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize InfoHeader::sizeHint() const
{
    const QFontMetrics metrics(Theme::current().text(TypeRole::titleSmall).font);
    const QMargins m = contentsMargins();
    // Width is margins + 24 icon + 8 gap + label + 8: a 100 px label with 16 px side margins gives
    // 172. Height is the larger of 24 and the font height, plus margins.
    return {m.left() + 24 + 8 + metrics.horizontalAdvance(m_info.label) + 8 + m.right(),
            m.top() + std::max(24, metrics.height()) + m.bottom()};
}

QSize InfoHeader::minimumSizeHint() const
{
    // The minimum leaves room for the icon only, so the label can shrink to nothing and elide.
    return {contentsMargins().left() + 24 + contentsMargins().right(), sizeHint().height()};
}

void InfoHeader::paintEvent(QPaintEvent *)
{
    const QColor color = Theme::current().scheme().onSurfaceVariant;
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(color);
    painter.setFont(Theme::iconFont(24));
    painter.drawText(QRect(area.left(), area.top(), 24, area.height()), Qt::AlignCenter, QString(QChar(m_info.icon)));
    const QFont font = Theme::current().text(TypeRole::titleSmall).font;
    painter.setFont(font);
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(m_info.label, Qt::ElideRight, labelRect().width()));
}

QRect InfoHeader::labelRect() const
{
    const QRect area = contentsRect();
    // The label starts after the icon and gap (32) and ends 8 before the edge: a 200 px content
    // area gives a label box at 32, 160 wide. Narrower areas clamp the width at 0.
    return {area.left() + 32, area.top(), std::max(0, area.width() - 40), area.height()};
}

void InfoHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QFontMetrics metrics(Theme::current().text(TypeRole::titleSmall).font);
    // Recomputed on resize: a label wider than its box (say 170 against 160) gets the full label
    // as tool tip; otherwise the tip is cleared.
    setPlainToolTip(this, metrics.horizontalAdvance(m_info.label) > labelRect().width() ? m_info.label : QString());
}
