/*
 * Each setter stores one value and schedules a redraw. When nothing changes the source, draw
 * passes it straight through. Otherwise it snapshots the source, padded to the effective bounding
 * rect, and hands it to paintTransformed, which also paints any other pixmap the same way.
 */
#include "widgets/transform_effect.h"

#include <QPainter>

void TransformEffect::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void TransformEffect::setScale(double scale)
{
    m_scale = scale;
    update();
}

void TransformEffect::setTurns(double turns)
{
    m_turns = turns;
    update();
}

void TransformEffect::setOrigin(QPointF origin)
{
    m_origin = origin;
    update();
}

void TransformEffect::draw(QPainter *painter)
{
    // In the identity case no offscreen pixmap is made; opacity above 1 also counts as full.
    if (m_opacity >= 1.0 && m_scale == 1.0 && m_turns == 0.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    paintTransformed(*painter, pixmap, offset, m_opacity, m_scale, m_turns, m_origin);
}

void paintTransformed(QPainter &painter, const QPixmap &pixmap, QPointF topLeft, double opacity, double scale,
                      double turns, QPointF origin)
{
    if (pixmap.isNull() || opacity <= 0.0)
        return;
    const QSizeF size = pixmap.deviceIndependentSize();
    // The origin is a fraction of the pixmap's size: a 100x40 pixmap at (10, 20) with origin (0.5,
    // 0.5) pivots at (60, 40).
    const QPointF pivot = topLeft + QPointF(size.width() * origin.x(), size.height() * origin.y());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied into the painter's opacity so an outer fade still applies; values above 1 are
    // clamped.
    painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
    // Moving to the pivot, rotating and scaling, then moving back keeps the pivot fixed on screen.
    painter.translate(pivot);
    painter.rotate(turns * 360.0);
    painter.scale(scale, scale);
    painter.translate(-pivot);
    painter.drawPixmap(topLeft, pixmap);
    painter.restore();
}
