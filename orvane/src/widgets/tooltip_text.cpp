/*
 * Paints one line of text, cut on the right with an ellipsis at the widget's width. It uses the
 * style's font and colour, or else the theme's bodyMedium font and the palette's window-text
 * colour. The preferred size is the measured text, and the minimum width is zero so layouts can
 * squeeze it. Each resize checks again whether the text is cut, and sets or clears the plain tool
 * tip to match. A press on cut text starts a 500 ms single-shot timer that a release cancels; if
 * the timer fires, the tip is shown above the widget.
 */
#include "widgets/tooltip_text.h"

#include "widgets/accessible_factory.h"
#include "widgets/painted_text_accessible.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QToolTip>

TooltipText::TooltipText(const QString &text, std::optional<TextStyle> style, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(std::move(style))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    registerAccessibleInterface<TooltipText, PaintedTextAccessible<TooltipText>>();
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, &TooltipText::showTipAbove);
    // A theme change can change the default font and the measurer, so the size hint is recomputed
    // and the text repainted.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QFont TooltipText::font() const
{
    return m_style ? m_style->font : Theme::current().text(TypeRole::bodyMedium).font;
}

bool TooltipText::isCut() const
{
    // Measured without colour, so only the font decides; one pixel wider than the widget already
    // counts as cut.
    return Theme::current().measure().computeTextSize(m_text, TextStyle{font(), std::nullopt}).width() > width();
}

QSize TooltipText::sizeHint() const
{
    const QSizeF size = Theme::current().measure().computeTextSize(m_text, TextStyle{font(), std::nullopt});
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize TooltipText::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void TooltipText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An empty string clears the tip, so text that fits after a widening stops showing one.
    setPlainToolTip(this, isCut() ? m_text : QString());
}

void TooltipText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_style && m_style->color ? *m_style->color : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width()));
}

void TooltipText::mousePressEvent(QMouseEvent *event)
{
    if (isCut())
        m_longPress.start();
    QWidget::mousePressEvent(event);
}

void TooltipText::mouseReleaseEvent(QMouseEvent *event)
{
    m_longPress.stop();
    QWidget::mouseReleaseEvent(event);
}

void TooltipText::showTipAbove()
{
    // Moves the tip up by one tool tip line plus 16 pixels of room, so it sits above the pressed
    // text rather than over it.
    const int tipHeight = QFontMetrics(QToolTip::font()).height() + 16;
    QToolTip::showText(mapToGlobal(QPoint(0, -tipHeight)), plainToolTip(m_text), this);
}
