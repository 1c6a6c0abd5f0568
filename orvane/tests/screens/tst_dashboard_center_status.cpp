// The status line under the power button names the line in use, a name from the profile: its tip, which holds the
// whole line when the label is cut, shows the name as typed.

#include "lines_fixture.h"
#include "screens/dashboard/dashboard_center_section.h"
#include "support/shown_tool_tip.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QLabel>
#include <QTest>

class DashboardCenterStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLineInUseShowsAsTypedInTheTip()
    {
        const QString line = QStringLiteral("<b>香港</b> 01 <img src=\"/dev/zero\">");
        BffSubscription plan{.planName = QStringLiteral("标准版"),
                             .expiresAt = QString::number(QDateTime::currentSecsSinceEpoch() + 30 * 86400),
                             .status = QStringLiteral("active")};
        LinesFixture fixture({}, BffMeResponse{.email = QStringLiteral("demo@example.com"), .subscription = plan});
        fixture.container->notifier(initProvider).setState(true);
        fixture.container->notifier(runTimeProvider).setState(qint64(0));
        fixture.setSystemProxy(true);
        fixture.setDetection(NetworkDetectionState{.isReachable = true});
        fixture.setGroups(
            {groupOf(DashboardCenterSection::serviceGroupName, GroupType::Selector, {lineNamed(line)}, line)});
        DashboardCenterSection section(*fixture.container);
        auto *status = section.findChild<QLabel *>(QStringLiteral("centerStatusText"));
        QVERIFY(status);
        QCOMPARE(status->textFormat(), Qt::PlainText);
        const QString tip = shownToolTip(status->toolTip());
        QVERIFY2(tip.endsWith(QStringLiteral("当前线路：") + line), qPrintable(tip));
    }
};

ORVANE_QTEST_MAIN(tst_views_dashboard_center_status, DashboardCenterStatusTest)
#include "tst_dashboard_center_status.moc"
