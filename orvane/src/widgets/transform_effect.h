#pragma once

// Draws a widget through an opacity, a scale and a turn about a chosen point of its box, without touching its
// layout: the painted half of the kit's enter and switch transitions.

#include <QGraphicsEffect>

class TransformEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setOpacity(double opacity);
    void setScale(double scale);
    // Whole turns, clockwise.
    void setTurns(double turns);
    // The fixed point of scale and turn, as a fraction of the box (0.5, 0.5 is the centre).
    void setOrigin(QPointF origin);

    double opacity() const
    {
        return m_opacity;
    }
    double scale() const
    {
        return m_scale;
    }
    double turns() const
    {
        return m_turns;
    }

protected:
    void draw(QPainter *painter) override;

private:
    double m_opacity = 1.0;
    double m_scale = 1.0;
    double m_turns = 0.0;
    QPointF m_origin{0.5, 0.5};
};

// Paints a snapshot the same way (for a child that has already left).
void paintTransformed(QPainter &painter, const QPixmap &pixmap, QPointF topLeft, double opacity, double scale,
                      double turns, QPointF origin = {0.5, 0.5});
