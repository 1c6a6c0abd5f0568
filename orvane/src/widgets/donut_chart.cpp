/*
 * Turns a list of values into ring arcs and paints them, animating between old and new data.
 * setData keeps the previous list in m_old, and the animation drives m_progress from 0 to 1. Each
 * repaint asks shownData for the interpolated values, which arcs then splits into angles in
 * proportion to the total, with a gap after each. paintEvent draws one round-capped arc per entry
 * on a centred square ring.
 */
#include "widgets/donut_chart.h"

#include "common/num_ext.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace DonutChartMath {

namespace {

double logTransform(double v)
{
    // Values from 0.1 upward map to log10(v) + 1, so 0.1 becomes 0, 1 becomes 1 and 100 becomes 3;
    // all smaller values collapse to 0.
    return (v >= 0.1 || std::isnan(v)) ? std::log10(v) + 1.0 : 0.0;
}

} // namespace

QList<DonutChartData> interpolated(const QList<DonutChartData> &from, const QList<DonutChartData> &to, double progress)
{
    if (to.isEmpty() || from.size() != to.size())
        return to;
    QList<DonutChartData> result;
    result.reserve(to.size());
    for (qsizetype i = 0; i < to.size(); ++i) {
        const double a = logTransform(from[i].value);
        const double b = logTransform(to[i].value);
        const double x = a + (b - a) * progress;
        // Undoes the log step and adds 1: going from 1 to 100 at progress 0.5 gives a = 1, b = 3,
        // x = 2, r = 10 and a shown value of 11, with colours taken from `to` throughout.
        const double r = (x > 0 || std::isnan(x)) ? std::pow(10.0, x - 1.0) : 0.0;
        result.append({r + 1.0, to[i].color});
    }
    return result;
}

QList<Arc> arcs(const QList<DonutChartData> &data, QSizeF size, double strokeWidth)
{
    if (data.isEmpty())
        return {};
    double total = 0;
    for (const DonutChartData &d : data)
        total += d.value;
    const double diameter = std::min(size.width(), size.height()) - strokeWidth;
    if (!(total > 0) || !(diameter > strokeWidth) || !std::isfinite(total))
        return {};
    // Each gap is 1.2 times the angle that a stroke-wide cap spans on the ring: stroke 10 on
    // diameter 90 gives 2·asin(0.111)·1.2 ≈ 0.267 rad.
    const double gap = 2.0 * std::asin(strokeWidth / diameter) * 1.2;
    const double share = 2.0 * std::numbers::pi - data.size() * gap;
    // Angles grow clockwise on screen, so -π/2 is twelve o'clock and the first arc starts half a
    // gap after it.
    double start = gap / 2.0 - std::numbers::pi / 2.0;
    QList<Arc> result;
    for (const DonutChartData &d : data) {
        const double sweep = d.value / total * share;
        if (!(sweep > 0))
            continue;
        result.append({start, sweep, d.color});
        start += sweep + gap;
    }
    return result;
}

} // namespace DonutChartMath

DonutChart::DonutChart(QWidget *parent) : QWidget(parent)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(300);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

void DonutChart::setData(QList<DonutChartData> data)
{
    m_old = m_data;
    m_data = std::move(data);
    // With a zero duration the new data shows at once; otherwise stop resets the animation, so
    // each call restarts the transition from 0.
    m_progress = m_animation.duration() > 0 ? 0.0 : 1.0;
    m_animation.stop();
    if (m_animation.duration() > 0)
        m_animation.start();
    update();
}

void DonutChart::setDuration(std::chrono::milliseconds duration)
{
    m_animation.setDuration(int(duration.count()));
}

QList<DonutChartData> DonutChart::shownData() const
{
    return DonutChartMath::interpolated(m_old, m_data, m_progress);
}

void DonutChart::paintEvent(QPaintEvent *)
{
    const double stroke = NumExt::ap(10, Theme::current().textScale());
    const QList<DonutChartMath::Arc> arcs = DonutChartMath::arcs(shownData(), QSizeF(size()), stroke);
    if (arcs.isEmpty())
        return;
    const double diameter = std::min(width(), height()) - stroke;
    const QRectF ring(QPointF(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2), QSizeF(diameter, diameter));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    for (const DonutChartMath::Arc &arc : arcs) {
        painter.setPen(QPen(arc.color, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles counter-clockwise in 1/16 degree.
        painter.drawArc(ring, int(std::lround(-arc.start * kDegrees * 16)),
                        int(std::lround(-arc.sweep * kDegrees * 16)));
    }
}
