// The two charts: normalisation, path, log-space interpolation, arcs, and no NaN on empty or zero data.

#include "support/test_registry.h"
#include "widgets/donut_chart.h"
#include "widgets/line_chart.h"

#include <QTest>

#include <cmath>
#include <numbers>

// Pure math helpers are checked against hand-worked numbers. The two widgets are then painted on
// degenerate data.
class ChartsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void renderPoints();
    void interpolation();
    void pathShape();
    void donutArcs();
    void donutNothingToDraw_data();
    void donutNothingToDraw();
    void donutLogInterpolation();
    void widgetsPaintEmptyAndZero();
};

// Points are scaled to 0..1 on each axis by their own min and max. With x spanning 0..4 and y
// spanning 10..30, the point (2, 30) becomes (0.5, 1). Fewer than two points gives nothing.
void ChartsTest::renderPoints()
{
    QVERIFY(LineChartMath::renderPoints({}).isEmpty());
    QVERIFY(LineChartMath::renderPoints({{1, 5}}).isEmpty());
    QCOMPARE(LineChartMath::renderPoints({{0, 10}, {2, 30}, {4, 20}}), (QList<QPointF>{{0, 0}, {0.5, 1}, {1, 0.5}}));
    // Equal y everywhere: 0/0 becomes 0, the line lies on the band's bottom.
    const QList<QPointF> flat = LineChartMath::renderPoints({{0, 7}, {1, 7}, {2, 7}});
    for (const QPointF &p : flat) {
        QCOMPARE(p.y(), 0.0);
        QVERIFY(std::isfinite(p.x()));
    }
    // All zero: both ranges zero, still no NaN.
    for (const QPointF &p : LineChartMath::renderPoints({{0, 0}, {0, 0}}))
        QCOMPARE(p, QPointF(0, 0));
}

// The result takes the current list's length, and the extra previous point is dropped. At t 0.5,
// point 0 goes from y 0 to y 1, giving 0.5. With no previous list, the current list comes back
// unchanged.
void ChartsTest::interpolation()
{
    const QList<QPointF> previous{{0, 0}, {1, 1}, {2, 2}};
    const QList<QPointF> current{{0, 1}, {1, 0}};
    QCOMPARE(LineChartMath::interpolate(previous, current, 0.5), (QList<QPointF>{{0, 0.5}, {1, 0.5}}));
    QCOMPARE(LineChartMath::interpolate({}, current, 0.3), current);
}

// Normalised points are mapped onto the size with y flipped: (0, 0) becomes (0, 70) at the
// bottom-left, and (1, 1) becomes (100, 0).
void ChartsTest::pathShape()
{
    const QPainterPath two = LineChartMath::linePath({{0, 0}, {1, 1}}, QSizeF(100, 70));
    QCOMPARE(two.elementCount(), 2); // straight
    QCOMPARE(QPointF(two.elementAt(0)), QPointF(0, 70));
    QCOMPARE(QPointF(two.elementAt(1)), QPointF(100, 0));
    const QPainterPath three = LineChartMath::linePath({{0, 0}, {0.5, 1}, {1, 0}}, QSizeF(100, 70));
    QCOMPARE(three.currentPosition(), QPointF(100, 70));
    QVERIFY(three.elementCount() > 3); // a curve through the midpoint
}

void ChartsTest::donutArcs()
{
    const double w = 10;
    const QSizeF size(110, 110); // diameter 100
    // The gap between arcs in radians: 2 × asin(10 / 100) × 1.2, about 0.24.
    const double gap = 2 * std::asin(w / 100.0) * 1.2;
    const auto two = DonutChartMath::arcs({{5, Qt::red}, {5, Qt::blue}}, size, w);
    QCOMPARE(two.size(), 2);
    QVERIFY(std::abs(two[0].sweep - two[1].sweep) < 1e-12);
    // The first arc starts at the top (-π/2), moved on by half a gap. Each following arc starts
    // one full gap after the end of the one before.
    QVERIFY(std::abs(two[0].start - (gap / 2 - std::numbers::pi / 2)) < 1e-12);
    QVERIFY(std::abs(two[1].start - (two[0].start + two[0].sweep + gap)) < 1e-12);
    const auto one = DonutChartMath::arcs({{3, Qt::red}}, size, w);
    QCOMPARE(one.size(), 1);
    // A single value still leaves one gap in the ring.
    QVERIFY(std::abs(one[0].sweep - (2 * std::numbers::pi - gap)) < 1e-12);
    // A zero value takes no arc and no gap after it.
    const auto skipped = DonutChartMath::arcs({{0, Qt::red}, {5, Qt::blue}}, size, w);
    QCOMPARE(skipped.size(), 1);
    QVERIFY(std::abs(skipped[0].start - (gap / 2 - std::numbers::pi / 2)) < 1e-12);
}

void ChartsTest::donutNothingToDraw_data()
{
    QTest::addColumn<QList<DonutChartData>>("data");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("no data") << QList<DonutChartData>{} << QSizeF(100, 100);
    QTest::newRow("zero total") << QList<DonutChartData>{{0, Qt::red}, {0, Qt::blue}} << QSizeF(100, 100);
    QTest::newRow("negative total") << QList<DonutChartData>{{-2, Qt::red}} << QSizeF(100, 100);
    // A 12 × 12 box cannot hold a ring with a stroke of 10.
    QTest::newRow("ring smaller than its stroke") << QList<DonutChartData>{{1, Qt::red}} << QSizeF(12, 12);
    QTest::newRow("zero size") << QList<DonutChartData>{{1, Qt::red}} << QSizeF(0, 0);
}

void ChartsTest::donutNothingToDraw()
{
    QFETCH(QList<DonutChartData>, data);
    QFETCH(QSizeF, size);
    QVERIFY(DonutChartMath::arcs(data, size, 10).isEmpty());
}

void ChartsTest::donutLogInterpolation()
{
    const QList<DonutChartData> from{{1, Qt::red}, {1000, Qt::blue}};
    const QList<DonutChartData> to{{1000, Qt::red}, {1, Qt::blue}};
    // The two lists swap 1 and 1000, so halfway both entries must come out equal.
    const auto half = DonutChartMath::interpolated(from, to, 0.5);
    // log10 halfway between 1 and 1000: about 31.6, plus 1.
    QVERIFY(std::abs(half[0].value - (std::pow(10.0, 1.5) + 1)) < 1e-9);
    QVERIFY(std::abs(half[1].value - (std::pow(10.0, 1.5) + 1)) < 1e-9);
    // Different lengths: the new data at once.
    QCOMPARE(DonutChartMath::interpolated(from, {{4, Qt::red}}, 0.5), (QList<DonutChartData>{{4, Qt::red}}));
    // Zeros: 0 in log space, no NaN.
    for (const DonutChartData &d : DonutChartMath::interpolated({{0, Qt::red}}, {{0, Qt::red}}, 0.5))
        QVERIFY(std::isfinite(d.value));
}

// Painting must produce a pixmap for empty, one-point and flat data. The donut must keep both zero
// entries as its shown data.
void ChartsTest::widgetsPaintEmptyAndZero()
{
    LineChart line;
    line.resize(200, 80);
    DonutChart donut;
    donut.resize(80, 80);
    // A zero duration lets shownData reflect setData at once, without waiting on an animation.
    donut.setDuration(std::chrono::milliseconds(0));
    for (const QList<QPointF> &points : {QList<QPointF>{}, QList<QPointF>{{0, 0}}, QList<QPointF>{{0, 0}, {1, 0}}}) {
        line.setPoints(points);
        QVERIFY(!line.grab().isNull());
    }
    donut.setData({{0, Qt::red}, {0, Qt::blue}});
    QVERIFY(!donut.grab().isNull());
    QVERIFY(donut.shownData().size() == 2);
}

ORVANE_QTEST_MAIN(tst_widgets_charts, ChartsTest)
#include "tst_charts.moc"
