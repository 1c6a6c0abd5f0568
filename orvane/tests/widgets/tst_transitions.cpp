// Transitions and scroll helpers: the switch boxes animate and settle; the scroll-to-end box follows new data,
// not equal data, and tells user scrolls from its own.

#include "support/test_registry.h"
#include "widgets/animated_boxes.h"
#include "widgets/scroll_helpers.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

class TransitionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fadeThroughSwitches();
    void fadeScaleEnterPlaysOnce();
    void scrollToEndFollows();
    void proxyDecorator();
};

void TransitionsTest::fadeThroughSwitches()
{
    FadeThroughBox box;
    box.resize(200, 40);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setChild(new QLabel("first"));
    QVERIFY(!box.isAnimating()); // the first child shows at once
    QPointer<QWidget> first = box.child();
    box.setChild(new QLabel("second"));
    QVERIFY(box.isAnimating());
    QVERIFY(box.child()->graphicsEffect());
    QTRY_VERIFY(!box.isAnimating());
    QVERIFY(!box.child()->graphicsEffect()); // nothing left to pay for once settled
    QTRY_VERIFY(first.isNull());
    FadeRotationScaleBox turn;
    turn.resize(40, 40);
    turn.show();
    turn.setChild(new QLabel("a"));
    turn.setChild(new QLabel("b"));
    QVERIFY(turn.isAnimating());
    QTRY_VERIFY(!turn.isAnimating());
}

void TransitionsTest::fadeScaleEnterPlaysOnce()
{
    FadeScaleEnterBox box(new QLabel("card"));
    box.show();
    QVERIFY(box.isAnimating());
    QTRY_VERIFY(!box.isAnimating());
    box.hide();
    box.show();
    QVERIFY(!box.isAnimating());
}

void TransitionsTest::scrollToEndFollows()
{
    QListWidget list;
    list.resize(200, 100);
    for (int i = 0; i < 50; ++i)
        list.addItem(QString::number(i));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    int userScrolls = 0;
    ScrollToEndBox box(&list, [&] { ++userScrolls; });
    QScrollBar *bar = list.verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    box.setFollow(true); // on: to the end even with unchanged data
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTRY_VERIFY(!box.isAnimating());
    QCOMPARE(userScrolls, 0); // the box's own scrolling is not the user's

    QStringList data{"a"};
    box.setData(data);
    QTest::qWait(20); // the try happens on the next turn of the loop; already at the end, nothing moves
    QVERIFY(!box.isAnimating());
    bar->triggerAction(QAbstractSlider::SliderToMinimum); // the user scrolls up
    QCOMPARE(userScrolls, 1);
    box.setData(data); // equal data: stays
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);
    for (int i = 0; i < 5; ++i)
        list.addItem("more");
    box.setData(QStringList{"a", "b"});
    QTRY_COMPARE(bar->value(), bar->maximum());
    box.setFollow(false);
    bar->setValue(0);
    box.setData(QStringList{"c"});
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);
}

void TransitionsTest::proxyDecorator()
{
    QCOMPARE(proxyDecoratorScale(0), 1.0);
    QVERIFY(std::abs(proxyDecoratorScale(1) - 1.02) < 1e-9);
}

ORVANE_QTEST_MAIN(tst_widgets_transitions, TransitionsTest)
#include "tst_transitions.moc"
