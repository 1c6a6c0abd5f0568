// The segmented switch: selection by click and by drag, the thumb's spring and shrink, what the owner must do for
// the thumb to move, and the segments as assistive technology reads and presses them.

#include "support/test_registry.h"
#include "widgets/common_tab_bar.h"
#include "widgets/spring.h"

#include <QAccessible>
#include <QTest>

// Each slot builds its own shown bar, so no selection, drag or disabled state carries over from
// one test to the next.
class CommonTabBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void springIsCriticallyDamped();
    void tapOnSelectedCallsNothing();
    void tapReportsThenOwnerMovesThumb();
    void dragMovesThumbAndReportsOnce();
    void dragFromOtherSegmentChoosesLastPressed();
    void dragTooFarChoosesNothing();
    void ownerSelectionIgnoredDuringThumbDrag();
    void equalWidthsAndUnknownSelection();
    void rightToLeftMirrors();
    void assistiveTechnologyReadsAndPressesTheSegments();

private:
    // Three segments with "rule" selected; the third label is much longer than the others.
    struct Fixture
    {
        CommonTabBar bar{{{"rule", "规则"}, {"global", "全局"}, {"direct", "直连很长的标签"}}, QVariant("rule")};
        QList<QVariant> reported;
        Fixture()
        {
            // Reports are appended rather than replaced, so a test can check that one gesture
            // reports exactly once. Nothing here calls setSelected, so the highlight moves only
            // where a test plays the owner and calls it.
            bar.setOnChanged([this](const QVariant &v) { reported.append(v); });
            // Segment rectangles are taken from the bar's size: 300 wide and 36 high, before any
            // pointer event is sent.
            bar.resize(300, 36);
            bar.show();
        }
        // The segment rectangle has floating-point coordinates; its centre is rounded to whole
        // pixels because QTest mouse events take a QPoint.
        QPoint centreOf(int index) const
        {
            return bar.segmentRect(index).center().toPoint();
        }
    };
};

// Samples the shared thumb spring every 5 ms from 0 to 600 ms, 121 points in all.
void CommonTabBarTest::springIsCriticallyDamped()
{
    const SpringSimulation &spring = thumbSpring();
    double previous = 0;
    for (int ms = 0; ms <= 600; ms += 5) {
        const double x = spring.x(ms / 1000.0);
        QVERIFY2(x <= 1.0 + 1e-9, "no overshoot");
        // The position may never fall back by more than rounding noise. Because previous starts at
        // 0, the first sample must not be negative either.
        QVERIFY(x >= previous - 1e-12);
        previous = x;
    }
    // The settle time is compared through its count(), which must lie strictly between 200 and
    // 1000.
    QVERIFY(spring.settleTime().count() > 200 && spring.settleTime().count() < 1000);
}

// Segment 0 already holds the selected value "rule", so a click on it gives no report.
void CommonTabBarTest::tapOnSelectedCallsNothing()
{
    Fixture f;
    QTest::mouseClick(&f.bar, Qt::LeftButton, {}, f.centreOf(0));
    QVERIFY(f.reported.isEmpty());
}

void CommonTabBarTest::tapReportsThenOwnerMovesThumb()
{
    Fixture f;
    // A click reports the segment's value at once, on release, without waiting for the thumb.
    QTest::mouseClick(&f.bar, Qt::LeftButton, {}, f.centreOf(2));
    QCOMPARE(f.reported, QList<QVariant>{"direct"});
    QCOMPARE(f.bar.highlighted(), QVariant("rule")); // not until the owner says so
    // Plays the owner: only this call moves the highlight and starts the thumb's animation.
    f.bar.setSelected("direct");
    QCOMPARE(f.bar.highlighted(), QVariant("direct"));
    QVERIFY(f.bar.isThumbMoving());
    QTRY_VERIFY(!f.bar.isThumbMoving());
    // thumbRect() is read only after a synchronous repaint, once the animation has ended, and must
    // then be centred on segment 2 horizontally.
    f.bar.repaint();
    QCOMPARE(f.bar.thumbRect()->center().x(), f.bar.segmentRect(2).center().x());
}

void CommonTabBarTest::dragMovesThumbAndReportsOnce()
{
    Fixture f;
    // A press on the selected segment grabs the thumb itself. The shrink to 0.95 is animated, so
    // it is waited for.
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, f.centreOf(0));
    QVERIFY(f.bar.isThumbDragging());
    QTRY_COMPARE(f.bar.thumbScale(), 0.95);
    // While the thumb is dragged, the highlight follows the pointer from segment to segment, yet
    // nothing is reported until release.
    QTest::mouseMove(&f.bar, f.centreOf(1));
    QCOMPARE(f.bar.highlighted(), QVariant("global"));
    QTest::mouseMove(&f.bar, f.centreOf(2));
    QCOMPARE(f.bar.highlighted(), QVariant("direct"));
    QVERIFY(f.reported.isEmpty());
    // Release reports the final segment once, and the thumb grows back to full size.
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, f.centreOf(2));
    QCOMPARE(f.reported, QList<QVariant>{"direct"});
    QTRY_COMPARE(f.bar.thumbScale(), 1.0);
    QVERIFY(!f.bar.isThumbDragging());
}

void CommonTabBarTest::dragFromOtherSegmentChoosesLastPressed()
{
    Fixture f;
    // A press on a segment that is not selected only presses it; the thumb is not grabbed.
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, f.centreOf(1));
    QVERIFY(!f.bar.isThumbDragging());
    QTest::mouseMove(&f.bar, f.centreOf(2));
    QCOMPARE(f.bar.highlighted(), QVariant("rule")); // the thumb stays while the pointer moves
    // pressed() follows the pointer, so the value reported on release is that of the last segment
    // under it, not the first one pressed.
    QCOMPARE(f.bar.pressed(), std::optional<QVariant>("direct"));
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, f.centreOf(2));
    QCOMPARE(f.reported, QList<QVariant>{"direct"});
}

void CommonTabBarTest::dragTooFarChoosesNothing()
{
    Fixture f;
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, f.centreOf(1));
    QTest::mouseMove(&f.bar, f.centreOf(2));
    // Once the pointer is far enough outside the bar, the press is cancelled and pressed() is
    // empty.
    QTest::mouseMove(&f.bar, f.centreOf(2) + QPoint(0, 36 + 60)); // 60 below the control: more than 50 outside
    QCOMPARE(f.bar.pressed(), std::nullopt);
    // The release is below the bar as well, and with no pressed segment left, nothing is reported.
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, f.centreOf(2) + QPoint(0, 96));
    QVERIFY(f.reported.isEmpty());
}

void CommonTabBarTest::ownerSelectionIgnoredDuringThumbDrag()
{
    Fixture f;
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, f.centreOf(0));
    QTest::mouseMove(&f.bar, f.centreOf(1));
    // While the thumb is being dragged, the owner's setSelected is ignored: the highlight stays
    // where the pointer put it.
    f.bar.setSelected("direct");
    QCOMPARE(f.bar.highlighted(), QVariant("global"));
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, f.centreOf(1));
    // Release still reports the segment the pointer chose.
    QCOMPARE(f.reported, QList<QVariant>{"global"});
}

void CommonTabBarTest::equalWidthsAndUnknownSelection()
{
    // The initial value 7 matches neither segment value 1 nor 2, so nothing starts out selected.
    CommonTabBar bar({{1, "a"}, {2, "a much longer label"}}, QVariant(7));
    bar.resize(201, 30);
    QList<QVariant> reported;
    bar.setOnChanged([&](const QVariant &v) { reported.append(v); });
    bar.show();
    QCOMPARE(bar.segmentRect(0).width(), bar.segmentRect(1).width());
    // Worked width: 201 minus 2 padding on each side minus one separator leaves 196, so each
    // segment is 98 wide, whatever the length of its label.
    QCOMPARE(bar.segmentRect(0).width(), (201 - 4 - 1) / 2.0); // padding 2 each side, one separator
    bar.repaint();
    // With no segment holding the selected value, thumbRect() is empty even after painting.
    QVERIFY(!bar.thumbRect().has_value()); // nothing highlighted, no thumb
    // Segment 0 is not the selected one here, so unlike a tap on the selected segment, this click
    // reports 1.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.segmentRect(0).center().toPoint());
    QCOMPARE(reported, QList<QVariant>{1});
}

void CommonTabBarTest::rightToLeftMirrors()
{
    Fixture f;
    // After the direction changes, segment rectangles are read again and come out mirrored.
    f.bar.setLayoutDirection(Qt::RightToLeft);
    QVERIFY(f.bar.segmentRect(0).left() > f.bar.segmentRect(2).left()); // the first value is rightmost
    // x = 10 lies near the left edge of the 300-wide bar, which in right-to-left order is the last
    // segment, and y = 18 is half the height of 36.
    QTest::mouseClick(&f.bar, Qt::LeftButton, {}, QPoint(10, 18));
    QCOMPARE(f.reported, QList<QVariant>{"direct"});
}

ORVANE_QTEST_MAIN(tst_widgets_common_tab_bar, CommonTabBarTest)
#include "tst_common_tab_bar.moc"

// A tab list of the segments: each named by its label, the selected one selected, a disabled one disabled; the
// press action reports an enabled segment's value, the selected one's too, and a disabled one's never.
void CommonTabBarTest::assistiveTechnologyReadsAndPressesTheSegments()
{
    Fixture f;
    // Disables the third segment.
    f.bar.setDisabled({"direct"});
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(&f.bar);
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::PageTabList);
    QCOMPARE(bar->childCount(), 3);
    const QStringList names{"规则", "全局", "直连很长的标签"};
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface *segment = bar->child(index);
        QVERIFY(segment && segment->isValid());
        QCOMPARE(segment->role(), QAccessible::PageTab);
        QCOMPARE(segment->text(QAccessible::Name), names[index]);
        // Only segment 0 holds the fixture's selected value "rule".
        QCOMPARE(bool(segment->state().selected), index == 0);
        QCOMPARE(bool(segment->state().disabled), index == 2);
        QCOMPARE(segment->parent(), bar);
        QCOMPARE(bar->indexOfChild(segment), index);
        // Hit testing at the centre of a segment's rectangle must give back that same segment, so
        // the rectangles and childAt agree.
        QCOMPARE(bar->childAt(segment->rect().center().x(), segment->rect().center().y()), segment);
    }
    // Presses in the order 1, 0, 2. Pressing 1 reports "global" but leaves "rule" selected,
    // because no owner calls setSelected. So 0 is still the selected segment when pressed, and
    // still reports. The disabled 2 adds nothing.
    for (const int index : {1, 0, 2})
        bar->child(index)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.reported, (QList<QVariant>{"global", "rule"}));
    // Only the owner's setSelected moves the selected state that assistive technology reads.
    f.bar.setSelected("global");
    QVERIFY(bar->child(1)->state().selected);
    QVERIFY(!bar->child(0)->state().selected);
}
