#pragma once

// A smoothed line of samples over a gradient fill, scaled to fill the widget (the line in the top 70 %).
// New points animate from the previous ones over `duration` (0: at once).

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

namespace LineChartMath {
// Fewer than two points: none. Otherwise each point normalised to 0..1 over the points' x and y ranges; a
// range of zero gives 0.
QList<QPointF> renderPoints(const QList<QPointF> &points);
// Point i moved from previous i towards current i by `progress`; current points without a previous one stay.
QList<QPointF> interpolate(const QList<QPointF> &previous, const QList<QPointF> &current, double progress);
// Through the midpoints with quadratic curves, (x, y) -> (x * width, (1 - y) * height).
QPainterPath linePath(const QList<QPointF> &points, QSizeF size);
} // namespace LineChartMath

class LineChart : public QWidget
{
    Q_OBJECT
public:
    explicit LineChart(QWidget *parent = nullptr);

    // Every call counts as new data.
    void setPoints(QList<QPointF> points);
    void setColor(const QColor &color);
    void setDuration(std::chrono::milliseconds duration);
    const QList<QPointF> &currentRenderPoints() const
    {
        return m_current;
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QPointF> m_previous;
    QList<QPointF> m_current;
    QColor m_color;
    bool m_ownColor = false;
    QVariantAnimation m_animation;
    double m_progress = 1.0;
    // The fill gradient, kept while size and colour stay.
    QLinearGradient m_gradient;
    QSize m_gradientSize;
    QColor m_gradientColor;
};
