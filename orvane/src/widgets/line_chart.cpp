/*
 * Draws a line chart whose points are normalised to 0..1 on both axes, stroked as a smoothed curve
 * over the top 70% of the widget with a gradient fill down to the bottom. setPoints keeps the last
 * normalised points as the start of an animation that moves each point toward its new place; with
 * the default zero duration the new points show at once. The gradient is cached between paints and
 * rebuilt only when the size or colour changes.
 */
#include "widgets/line_chart.h"

#include "widgets/color_ext.h"
#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace LineChartMath {

QList<QPointF> renderPoints(const QList<QPointF> &points)
{
    // Fewer than two points give an empty list, and paintEvent then draws nothing.
    if (points.size() < 2)
        return {};
    const auto [minX, maxX] =
        std::minmax_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    const auto [minY, maxY] =
        std::minmax_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
    const double x0 = minX->x(), xRange = maxX->x() - minX->x();
    const double y0 = minY->y(), yRange = maxY->y() - minY->y();
    // When all x or all y are equal the range is 0 and the division gives NaN; normal maps it to
    // 0, so a flat series lies at the bottom of the line's band.
    const auto normal = [](double value) { return std::isfinite(value) ? value : 0.0; };
    QList<QPointF> result;
    result.reserve(points.size());
    for (const QPointF &p : points)
        result.append({normal((p.x() - x0) / xRange), normal((p.y() - y0) / yRange)});
    return result;
}

QList<QPointF> interpolate(const QList<QPointF> &previous, const QList<QPointF> &current, double progress)
{
    QList<QPointF> result;
    result.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        result.append(i < previous.size() ? previous[i] + (current[i] - previous[i]) * progress : current[i]);
    return result;
}

QPainterPath linePath(const QList<QPointF> &points, QSizeF size)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    const auto map = [size](QPointF p) { return QPointF(p.x() * size.width(), (1 - p.y()) * size.height()); };
    path.moveTo(map(points.first()));
    // Each inner point is a control point and each curve ends midway to the next point; the last
    // stretch is a straight line, so two points give one straight line.
    for (qsizetype i = 1; i + 1 < points.size(); ++i)
        path.quadTo(map(points[i]), (map(points[i]) + map(points[i + 1])) / 2);
    path.lineTo(map(points.last()));
    return path;
}

} // namespace LineChartMath

LineChart::LineChart(QWidget *parent) : QWidget(parent)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LineChart::setPoints(QList<QPointF> points)
{
    // A setPoints during a running animation starts from the previous target points, not from
    // where the curve was last drawn.
    m_previous = m_current;
    m_current = LineChartMath::renderPoints(points);
    if (m_animation.duration() > 0) {
        // Progress goes back to 0 so the first frame draws the previous points.
        m_progress = 0.0;
        m_animation.stop();
        m_animation.start();
    } else {
        m_progress = 1.0;
    }
    update();
}

void LineChart::setColor(const QColor &color)
{
    m_color = color;
    // An invalid colour makes paintEvent use the scheme's primary.
    m_ownColor = color.isValid();
    update();
}

void LineChart::setDuration(std::chrono::milliseconds duration)
{
    // Applies from the next setPoints; 0 makes it show the new points at once.
    m_animation.setDuration(int(duration.count()));
}

void LineChart::paintEvent(QPaintEvent *)
{
    if (m_current.isEmpty())
        return;
    const QColor color = m_ownColor ? m_color : Theme::current().scheme().primary;
    const double w = width();
    const double h = height();
    const QPainterPath line =
        LineChartMath::linePath(LineChartMath::interpolate(m_previous, m_current, m_progress), QSizeF(w, 0.7 * h));
    QPainterPath fill = line;
    // The fill closes 4 pixels below the widget, so its closing edge never falls inside the
    // painted area.
    fill.lineTo(w, h + 4);
    fill.lineTo(0, h + 4);
    fill.closeSubpath();
    // The gradient runs from the top to below the bottom, from the opacity38 to the opacity10 form
    // of the colour, and is rebuilt only on a size or colour change.
    if (m_gradientSize != size() || m_gradientColor != color) {
        m_gradient = QLinearGradient(QPointF(w / 2, 0), QPointF(w / 2, h + 4));
        m_gradient.setColorAt(0, ColorExtension::opacity38(color));
        m_gradient.setColorAt(1, ColorExtension::opacity10(color));
        m_gradientSize = size();
        m_gradientColor = color;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fill, m_gradient);
    // The 2-pixel stroke goes over the fill.
    painter.strokePath(line, QPen(color, 2));
}
