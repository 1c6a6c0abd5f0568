#pragma once

// A ring of coloured arcs with round caps and gaps between them, one arc per value in proportion to the
// total. New values animate in logarithmic space over `duration` (300 ms by default), so that a value that
// changes by orders of magnitude grows evenly.

#include <QColor>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

struct DonutChartData
{
    double value = 0;
    QColor color;

    bool operator==(const DonutChartData &) const = default;
};

namespace DonutChartMath {

struct Arc
{
    double start; // radians, clockwise from three o'clock
    double sweep;
    QColor color;
};

// The values between `from` and `to` at `progress` (log10(v) + 1 for v >= 0.1, else 0; the result plus 1).
// Different lengths or no new data: `to` unchanged.
QList<DonutChartData> interpolated(const QList<DonutChartData> &from, const QList<DonutChartData> &to, double progress);
// The arcs for a ring in `size` with stroke `width`: none for no data, a total not above 0, or a ring too
// small for its stroke. A value not above 0 takes no arc and no gap.
QList<Arc> arcs(const QList<DonutChartData> &data, QSizeF size, double strokeWidth);

} // namespace DonutChartMath

class DonutChart : public QWidget
{
    Q_OBJECT
public:
    explicit DonutChart(QWidget *parent = nullptr);

    // Every call counts as new data; the transition starts from the data before this call.
    void setData(QList<DonutChartData> data);
    void setDuration(std::chrono::milliseconds duration);
    QList<DonutChartData> shownData() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DonutChartData> m_old;
    QList<DonutChartData> m_data;
    QVariantAnimation m_animation;
    double m_progress = 1.0;
};
