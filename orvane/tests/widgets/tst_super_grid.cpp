// The editable grid: the pixel packing; drag reorders decided by 300 ms rests over other cards, with the list
// changed only after the drop's flight; deletion; adding.

#include "common/debouncer.h"
#include "support/test_registry.h"
#include "widgets/common_button.h"
#include "widgets/grid_skyline.h"
#include "widgets/super_grid.h"
#include "widgets/transform_effect.h"

#include <QCoroTask>
#include <QLabel>
#include <QTest>

class SuperGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void skyline_data();
    void skyline();
    void dragReorders_data();
    void dragReorders();
    void deleteCard();
    void addCard();
    void completerBeforeAnyDrop();
    void dropSpring();
};

namespace {

struct Fixture
{
    Fixture()
    {
        QList<GridItem> items;
        for (const char *name : {"A", "B", "C", "D"}) {
            auto *card = new QLabel(name);
            card->setObjectName(name);
            card->setFixedHeight(80);
            card->setAutoFillBackground(true);
            items.append({card, 1});
        }
        grid = new SuperGrid(
            items, 16, 16, 2, [this] { ++changes; }, &window);
        window.resize(416, 300);
        grid->setGeometry(0, 0, 416, 208);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QStringList names() const
    {
        QStringList list;
        for (const GridItem &item : grid->items())
            list << item.card->objectName();
        return list;
    }
    QPoint centre(const QString &name) const
    {
        return window.findChild<QWidget *>(name)->geometry().center();
    }
    void move(QPoint pos)
    {
        QMouseEvent event(QEvent::MouseMove, pos, grid->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    }

    QWidget window;
    SuperGrid *grid = nullptr;
    int changes = 0;
};

} // namespace

void SuperGridTest::skyline_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<double>("height");
    QTest::addColumn<QList<QPointF>>("targets");
    const QSizeF cell(100, 50);
    QTest::newRow("two columns") << QList<QSizeF>{cell, cell, cell, cell} << 400.0
                                 << QList<QPointF>{{0, 0}, {110, 0}, {0, 60}, {110, 60}};
    // A wide card takes the lowest level with room for it: below the taller of the two.
    QTest::newRow("wide after tall") << QList<QSizeF>{{100, 120}, cell, {210, 50}} << 400.0
                                     << QList<QPointF>{{0, 0}, {110, 0}, {0, 130}};
    // Levels within one pixel count as one: the leftmost wins.
    QTest::newRow("nearly level") << QList<QSizeF>{{100, 50.5}, cell, cell} << 400.0
                                  << QList<QPointF>{{0, 0}, {110, 0}, {0, 60.5}};
    // Bottoms stop at the grid's height.
    QTest::newRow("capped") << QList<QSizeF>{{100, 300}, {100, 300}, cell} << 200.0
                            << QList<QPointF>{{0, 0}, {110, 0}, {0, 200}};
}

void SuperGridTest::skyline()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(double, height);
    QFETCH(QList<QPointF>, targets);
    QCOMPARE(GridSkyline::pack(sizes, 210, height, 10, 10), targets);
}

void SuperGridTest::dragReorders_data()
{
    QTest::addColumn<QStringList>("rests"); // the cards rested over; a "-" entry: passed without a rest
    QTest::addColumn<QStringList>("order");
    QTest::newRow("over D") << QStringList{"D"} << QStringList{"B", "C", "D", "A"};
    QTest::newRow("over D, then B") << QStringList{"D", "B"} << QStringList{"A", "B", "C", "D"};
    QTest::newRow("over C") << QStringList{"C"} << QStringList{"B", "C", "A", "D"};
    QTest::newRow("no rest") << QStringList{"-D"} << QStringList{"A", "B", "C", "D"};
    QTest::newRow("over C, then quickly D") << QStringList{"C", "-D"} << QStringList{"B", "C", "A", "D"};
}

void SuperGridTest::dragReorders()
{
    QFETCH(QStringList, rests);
    QFETCH(QStringList, order);
    Fixture f;
    QCOMPARE(f.changes, 1); // the children were stored
    const QPoint start = f.centre("A");
    QTest::mousePress(f.grid, Qt::LeftButton, {}, start);
    f.move(start + QPoint(12, 0));
    QVERIFY(f.grid->isDragging());
    for (const QString &rest : rests) {
        const bool quick = rest.startsWith('-');
        const QPoint at = f.centre(rest.mid(quick ? 1 : 0));
        f.move(at);
        // A pass moves on at once: a wait of its own would become a rest on a slow machine. A rest lasts until the
        // grid has taken it as the wish to move there.
        if (!quick)
            QTRY_VERIFY(!debouncer().isPending(FunctionTag::handleWill));
    }
    QTest::mouseRelease(f.grid, Qt::LeftButton, {}, f.centre(rests.last().mid(rests.last().startsWith('-') ? 1 : 0)));
    QVERIFY(f.grid->isDropping());
    QCOMPARE(f.names(), order); // the list as dropped, already during the flight
    QCOMPARE(f.changes, 1);     // told only when it lands
    QVERIFY(QCoro::waitFor(f.grid->isTransformCompleter()));
    QVERIFY(!f.grid->isDropping());
    QCOMPARE(f.names(), order);
    QCOMPARE(f.changes, 2);
    // The grid is laid out in the new order.
    QCOMPARE(f.centre(order[0]), QPoint(97, 47));
    QCOMPARE(f.centre(order[3]), QPoint(309, 143));
}

void SuperGridTest::deleteCard()
{
    Fixture f;
    IconButton *remove = f.grid->deleteButton(1);
    QVERIFY(remove->isVisible());
    // 8 beyond the card's top and right edges.
    const QRect card = f.window.findChild<QWidget *>("B")->geometry();
    QCOMPARE(remove->geometry().topRight(), card.topRight() + QPoint(8, -8));
    QPointer<QWidget> b = f.window.findChild<QWidget *>("B");
    QTest::mouseClick(remove, Qt::LeftButton);
    // The list keeps the card while it shrinks away: the last look before the list changed found it gone.
    const QPointer<QGraphicsEffect> shrinking = b->graphicsEffect();
    double lastOpacity = 1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (f.names() != QStringList({"A", "B", "C", "D"}))
                return true;
            if (shrinking)
                lastOpacity = static_cast<TransformEffect *>(shrinking.data())->opacity();
            return false;
        },
        2000));
    QCOMPARE(lastOpacity, 0.0);
    QCOMPARE(f.names(), QStringList({"A", "C", "D"}));
    QCOMPARE(f.changes, 2);
    QTRY_VERIFY(b.isNull());
    QCOMPARE(f.centre("C"), QPoint(309, 47));
}

void SuperGridTest::addCard()
{
    Fixture f;
    auto *card = new QLabel("E");
    card->setObjectName("E");
    card->setFixedHeight(80);
    f.grid->handleAdd({card, 2});
    QCOMPARE(f.names(), QStringList({"A", "B", "C", "D", "E"}));
    QCOMPARE(f.changes, 2);
    QVERIFY(f.grid->deleteButton(4));
}

void SuperGridTest::completerBeforeAnyDrop()
{
    Fixture f;
    auto done = f.grid->isTransformCompleter();
    QVERIFY(!done.isReady()); // on the next turn
    QVERIFY(QCoro::waitFor(std::move(done)));
}

void SuperGridTest::dropSpring()
{
    // Damping ratio 0.5: the card overshoots, and counts as landed once within 0.5 and nearly still.
    const auto duration = SuperGrid::dropSpringDuration();
    QVERIFY(duration.count() > 100 && duration.count() < 3000);
}

ORVANE_QTEST_MAIN(tst_widgets_super_grid, SuperGridTest)
#include "tst_super_grid.moc"
