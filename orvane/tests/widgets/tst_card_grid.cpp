// The card grid's packing: pitch and widths, spans, levels within the tolerance, and re-layout only on change.

#include "support/test_registry.h"
#include "widgets/card_grid.h"

#include <QTest>
#include <QWidget>

// Packing is checked twice: directly, as rects and a needed height from GridPacking::pack and
// origin, and through a live GridLayout that must lay out again only when a setter really changes
// something.
class CardGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packing_data();
    void packing();
    void originTolerance();
    void layoutOnlyOnChange();
};

using Rects = QList<QRectF>;

// Each row gives spans and heights in card order, the column count, the width and one spacing,
// then the exact rects and needed height expected.
void CardGridTest::packing_data()
{
    QTest::addColumn<QList<int>>("spans");
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<Rects>("expected");
    QTest::addColumn<double>("height");

    // With no cards the expected height is -16, so the test fixes that the result takes off one
    // gap even when there are no rows.
    QTest::newRow("empty: needed height is minus one gap")
        << QList<int>{} << QList<double>{} << 4 << 800.0 << 16.0 << Rects{} << -16.0;
    // Worked numbers: (800 - 3 × 16) / 4 = 188 per column, and the pitch is 188 + 16 = 204. A span
    // of 2 is 2 × 188 + 16 = 392 wide, and column 2 starts at 2 × 204 = 408, ending at exactly
    // 800.
    QTest::newRow("pitch 204: widths 188 and 392, column 2 at 408")
        << QList<int>{1, 1, 2} << QList<double>{10, 10, 10} << 4 << 800.0 << 16.0
        << Rects{{0, 0, 188, 10}, {204, 0, 188, 10}, {408, 0, 392, 10}} << 10.0;
    QTest::newRow("span above the count spans all")
        << QList<int>{9} << QList<double>{50} << 4 << 800.0 << 16.0 << Rects{{0, 0, 800, 50}} << 50.0;
    // After the first row the column bottoms are 100, 100, 50 and 50. Columns 2 and 3 are level,
    // so the leftmost wins, and the fourth card goes to x 408, y 50 + 16 = 66. The height is that
    // card's bottom, 116.
    QTest::newRow("2,1,1 then a fourth under the second")
        << QList<int>{2, 1, 1, 1} << QList<double>{100, 50, 50, 50} << 4 << 800.0 << 16.0
        << Rects{{0, 0, 392, 100}, {408, 0, 188, 50}, {612, 0, 188, 50}, {408, 66, 188, 50}} << 116.0;
    QTest::newRow("no spacing, one column") << QList<int>{1, 1} << QList<double>{30, 40} << 1 << 100.0 << 0.0
                                            << Rects{{0, 0, 100, 30}, {0, 30, 100, 40}} << 70.0;
}

void CardGridTest::packing()
{
    QFETCH(QList<int>, spans);
    QFETCH(QList<double>, heights);
    QFETCH(int, columns);
    QFETCH(double, width);
    QFETCH(double, spacing);
    QFETCH(Rects, expected);
    QFETCH(double, height);
    // The height callback ignores its width argument and looks up the row's height by index. The
    // one spacing value is passed for both spacing parameters.
    const GridPacking::Result result = GridPacking::pack(
        spans, [&](int index, double) { return heights[index]; }, width, columns, spacing, spacing);
    QCOMPARE(result.rects, expected);
    QCOMPARE(result.height, height);
}

void CardGridTest::originTolerance()
{
    // Bottoms 100 and 100.5 count as level: a two-column card sits at 100 across both.
    const GridPacking::Origin level = GridPacking::origin({100, 100.5}, 2);
    QCOMPARE(level.column, 0);
    QCOMPARE(level.y, 100.0);
    // 1.5 apart is not level: the lower one wins for one column...
    QCOMPARE(GridPacking::origin({101.5, 100}, 1).column, 1);
    // ...and within the tolerance the leftmost wins.
    QCOMPARE(GridPacking::origin({100.5, 100}, 1).column, 0);
    // A wider card goes to the highest bottom it fits under.
    const GridPacking::Origin wide = GridPacking::origin({0, 50, 0}, 2);
    QCOMPARE(wide.y, 50.0);
    QCOMPARE(wide.column, 0);
}

void CardGridTest::layoutOnlyOnChange()
{
    QWidget host;
    auto *grid = new GridLayout(4, 16, 16, &host);
    auto *card = new QWidget;
    card->setFixedHeight(80);
    grid->addCard(card, 2);
    grid->addCard(new QWidget, 1);
    host.resize(800, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // 392 is the two-column width worked out in the packing rows. The height of 80 comes from
    // setFixedHeight.
    QCOMPARE(card->geometry(), QRect(0, 0, 392, 80));
    const int passes = grid->layoutPasses();
    // Each of these three calls passes the value that is already set, so none of them may cause
    // another layout pass.
    grid->setSpan(card, 2);
    grid->setColumns(4);
    grid->setSpacings(16, 16);
    // Posted layout requests run here, so an extra pass caused by the calls above would show in
    // the count.
    QCoreApplication::processEvents();
    QCOMPARE(grid->layoutPasses(), passes);
    grid->setSpan(card, 4);
    QCoreApplication::processEvents();
    // QTRY_COMPARE polls because the new layout may land in a later event. Span 4 covers all four
    // columns, giving the full 800.
    QTRY_COMPARE(card->width(), 800);
    QVERIFY(grid->layoutPasses() > passes);
}

ORVANE_QTEST_MAIN(tst_widgets_card_grid, CardGridTest)
#include "tst_card_grid.moc"
