/*
 * A CommonButton that, while busy, replaces its label with a turning arc and ignores the mouse. An
 * endlessly looping animation from 0 to 360 triggers repaints, and paintContent reads its current
 * angle to draw a 270° arc centred in the button.
 */
#include "widgets/busy_button.h"

#include <QPainter>

BusyButton::BusyButton(const QString &text, Kind kind, QWidget *parent) : CommonButton(text, kind, parent)
{
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(900);
    m_turn.setLoopCount(-1);
    // qOverload selects the no-argument update slot, so each animation frame repaints the button.
    connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // While busy, mouse events pass through to whatever lies beneath the button.
    setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    if (busy)
        m_turn.start();
    else
        m_turn.stop();
    update();
}

void BusyButton::setRingSize(int size)
{
    m_ringSize = size;
    update();
}

void BusyButton::paintContent(QPainter &painter, const QColor &content)
{
    if (!m_busy) {
        CommonButton::paintContent(painter, content);
        return;
    }
    const double side = m_ringSize;
    const QRectF ring(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    QPen pen(content, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, counterclockwise, so negating turns the arc
    // clockwise: an angle of 90 starts it at −1440.
    painter.drawArc(ring, int(-m_turn.currentValue().toDouble() * 16), 270 * 16);
}
