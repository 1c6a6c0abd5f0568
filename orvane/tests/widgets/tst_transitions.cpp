// Transitions and scroll helpers: the kit's curves are valid, the switch boxes animate and settle; the
// scroll-to-end box follows new data, not equal data, and tells user scrolls from its own.

#include "support/posted_events_run.h"
#include "support/test_registry.h"
#include "widgets/animated_boxes.h"
#include "widgets/motion.h"
#include "widgets/scroll_helpers.h"
#include "widgets/spring.h"

#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using CurveFactory = QEasingCurve (*)();
Q_DECLARE_METATYPE(CurveFactory)

class TransitionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kitCurves_data();
    void kitCurves();
    void fadeThroughSwitches();
    void fadeScaleEnterPlaysOnce();
    void scrollToEndFollows();
    void proxyDecorator();
};

void TransitionsTest::kitCurves_data()
{
    QTest::addColumn<CurveFactory>("make");
    QTest::addColumn<QEasingCurve::Type>("type");
    QTest::newRow("ease") << CurveFactory(&Motion::ease) << QEasingCurve::BezierSpline;
    QTest::newRow("easeIn") << CurveFactory(&Motion::easeIn) << QEasingCurve::BezierSpline;
    QTest::newRow("easeInOut") << CurveFactory(&Motion::easeInOut) << QEasingCurve::BezierSpline;
    QTest::newRow("easeOut") << CurveFactory(&Motion::easeOut) << QEasingCurve::BezierSpline;
    QTest::newRow("easeOutBack") << CurveFactory(&Motion::easeOutBack) << QEasingCurve::BezierSpline;
    QTest::newRow("easeInBack") << CurveFactory(&Motion::easeInBack) << QEasingCurve::BezierSpline;
    QTest::newRow("decelerate") << CurveFactory(&Motion::decelerate) << QEasingCurve::BezierSpline;
    QTest::newRow("thumb spring") << CurveFactory(&thumbSpringCurve) << QEasingCurve::Custom;
}

// Each curve is made without Qt refusing a part of it, is of its kind and runs from 0 to 1.
void TransitionsTest::kitCurves()
{
    QFETCH(CurveFactory, make);
    QFETCH(QEasingCurve::Type, type);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QEasingCurve")));
    const QEasingCurve curve = make();
    QCOMPARE(curve.type(), type);
    QCOMPARE(curve.valueForProgress(0.0), 0.0);
    QCOMPARE(curve.valueForProgress(1.0), 1.0);
    const double middle = curve.valueForProgress(0.5);
    QVERIFY2(middle > -0.5 && middle < 1.5, qPrintable(QString::number(middle)));
}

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
    QVERIFY(
        waitUntilPostedEventsRun()); // the try happens on the next turn of the loop; already at the end, nothing moves
    QVERIFY(!box.isAnimating());
    bar->triggerAction(QAbstractSlider::SliderToMinimum); // the user scrolls up
    QCOMPARE(userScrolls, 1);
    box.setData(data); // equal data: stays
    QVERIFY(waitUntilPostedEventsRun());
    QVERIFY(!box.isAnimating());
    QCOMPARE(bar->value(), 0);
    for (int i = 0; i < 5; ++i)
        list.addItem("more");
    box.setData(QStringList{"a", "b"});
    QTRY_COMPARE(bar->value(), bar->maximum());
    box.setFollow(false);
    bar->setValue(0);
    box.setData(QStringList{"c"});
    QVERIFY(waitUntilPostedEventsRun());
    QVERIFY(!box.isAnimating());
    QCOMPARE(bar->value(), 0);
}

void TransitionsTest::proxyDecorator()
{
    QCOMPARE(proxyDecoratorScale(0), 1.0);
    QVERIFY(std::abs(proxyDecoratorScale(1) - 1.02) < 1e-9);
}

ORVANE_QTEST_MAIN(tst_widgets_transitions, TransitionsTest)
#include "tst_transitions.moc"
