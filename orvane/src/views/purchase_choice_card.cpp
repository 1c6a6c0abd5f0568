/*
 * A clickable card that paints its own rounded surface and border and stacks text lines in a
 * vertical column. Fill and text colours are worked out on demand from the current theme scheme,
 * the selection flag and the optional accent. restyle points every ThemedLabel child at textColor
 * again and repaints; it runs on theme change, on selection change and on show. Highlight and
 * radius only affect painting, and a left-button release inside the card emits clicked while
 * reacting is on.
 */
#include "views/purchase_choice_card.h"

#include "views/themed_label.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

PurchaseChoiceCard::PurchaseChoiceCard(std::optional<QColor> accent, QWidget *parent)
    : QWidget(parent), m_accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 10, 12, 10);
    m_column->setSpacing(4);
    // The card is the context object, so this connection ends when the card is destroyed.
    connect(&Theme::current(), &Theme::changed, this, &PurchaseChoiceCard::restyle);
}

ThemedLabel *PurchaseChoiceCard::addLine(const QString &text, TypeRole role, bool bold)
{
    auto *line = new ThemedLabel(
        text, role, [this](const ColorScheme &) { return textColor(); }, this);
    if (bold)
        line->setWeight(QFont::Bold);
    m_column->addWidget(line);
    return line;
}

QColor PurchaseChoiceCard::fillColor() const
{
    const ColorScheme &scheme = Theme::current().scheme();
    // Unselected accented cards use the highest surface container and plain cards the low one.
    if (!m_selected)
        return m_accent ? scheme.surfaceContainerHighest : scheme.surfaceContainerLow;
    if (m_accent)
        return *m_accent;
    // A selected plain card fills with the inverse surface in a dark theme and with primary
    // otherwise.
    return Theme::current().isDark() ? scheme.inverseSurface : scheme.primary;
}

QColor PurchaseChoiceCard::textColor() const
{
    const ColorScheme &scheme = Theme::current().scheme();
    if (!m_selected)
        return m_accent ? scheme.onSurfaceVariant : scheme.onSurface;
    // textColor follows fillColor branch by branch, so the text always matches the fill it sits
    // on.
    if (m_accent)
        return Qt::white;
    return Theme::current().isDark() ? scheme.onInverseSurface : scheme.onPrimary;
}

void PurchaseChoiceCard::setSelected(bool selected)
{
    // An unchanged value skips the restyle and repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    restyle();
}

void PurchaseChoiceCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Recolours on every show, so all lines use the current selection and theme before the card
    // appears.
    restyle();
}

void PurchaseChoiceCard::setHighlighted(bool highlighted)
{
    // No restyle here, because highlighting changes only the border and never the text.
    m_highlighted = highlighted;
    update();
}

void PurchaseChoiceCard::restyle()
{
    // findChildren searches recursively, so labels nested in widgets added through column() also
    // take the card's text colour.
    for (ThemedLabel *line : findChildren<ThemedLabel *>())
        line->setColorRole([this](const ColorScheme &) { return textColor(); });
    update();
}

void PurchaseChoiceCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = scheme.outlineVariant;
    double borderWidth = 1;
    // Border priority is selected, then highlighted, then the plain outline variant.
    if (m_selected) {
        border = m_accent ? *m_accent : scheme.primary;
        borderWidth = 2;
    } else if (m_highlighted) {
        border = scheme.primary;
        border.setAlphaF(0.6);
        borderWidth = 1.4;
    }
    // Insetting by half the pen width keeps the stroke inside the widget: a 2 px border gives a 1
    // px inset.
    const double inset = borderWidth / 2;
    // An unselected accented card draws no border at all, even when it is highlighted.
    painter.setPen(m_accent && !m_selected ? QPen(Qt::NoPen) : QPen(border, borderWidth));
    painter.setBrush(fillColor());
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
}

void PurchaseChoiceCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must be the left button, inside the card and while reacting, so pressing and
    // then dragging out cancels the click.
    if (m_reacting && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
