// The dashboard's rules: the centre section's status and text, the plan tests of the power button, the account
// card and the subscription card, and the card list the grid shows.

#include "enum/enum_ext.h"
#include "screens/account/account_status_rules.h"
#include "screens/account/subscription_expiry.h"
#include "screens/account/subscription_status_card.h"
#include "screens/dashboard/power_button_status.h"
#include "screens/grid/dashboard_cards.h"
#include "services/bff_service.h"
#include "support/test_registry.h"

#include <QTest>

// Table-driven checks of the dashboard's rule functions: centerView over CenterInputs,
// syncStatusMessage, isSubscriptionExpired, the subscription card's state, the AccountStatus
// helpers and effectiveDashboardWidgets. No widgets are built: each data function lists inputs
// with expected results, and the matching test calls the rule and compares by column name with
// QTEST. connected() is the baseline of a signed-in, running, reachable user, and with() copies it
// and applies one lambda, so each row states only what differs. These Q_DECLARE_METATYPE lines let
// the custom types serve as QTest columns.
Q_DECLARE_METATYPE(CenterInputs)
Q_DECLARE_METATYPE(GlowPowerButtonStatus)
Q_DECLARE_METATYPE(SubState)
Q_DECLARE_METATYPE(std::optional<BffSubscription>)
Q_DECLARE_METATYPE(QList<DashboardWidget>)

namespace {

// Signed in, started up, plan current, connected through a reachable line.
CenterInputs connected()
{
    CenterInputs in;
    in.systemProxy = true;
    in.running = true;
    in.initialized = true;
    in.planCurrent = true;
    in.accountKnown = true;
    in.chosenLine = QStringLiteral("香港 01");
    in.lineInUse = QStringLiteral("香港 01");
    in.isReachable = true;
    return in;
}

// Copies the baseline and lets the lambda change fields, so every row reads as connected() with
// the listed differences.
template <class Change>
CenterInputs with(Change change)
{
    CenterInputs in = connected();
    change(in);
    return in;
}

// expiresAt is Unix seconds as text, counted from now, so 3600 gives an expiry one hour ahead;
// nullopt leaves it unset. The plan name keeps its surrounding spaces, which displayPlanName
// trims.
BffSubscription plan(std::optional<qint64> expiresInSeconds, qint64 limit, qint64 used)
{
    BffSubscription subscription;
    subscription.planId = QStringLiteral("p1");
    subscription.planName = QStringLiteral("  年付套餐 ");
    if (expiresInSeconds)
        subscription.expiresAt = QString::number(QDateTime::currentSecsSinceEpoch() + *expiresInSeconds);
    subscription.trafficLimitBytes = limit;
    subscription.trafficUsedBytes = used;
    return subscription;
}

// Wraps one subscription, or none, in a me response.
BffMeResponse account(std::optional<BffSubscription> subscription)
{
    BffMeResponse me;
    me.email = QStringLiteral("demo@example.com");
    me.subscription = std::move(subscription);
    return me;
}

} // namespace

class DashboardRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centreStatusAndText_data()
    {
        QTest::addColumn<CenterInputs>("inputs");
        QTest::addColumn<GlowPowerButtonStatus>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");

        using S = GlowPowerButtonStatus;
        QTest::newRow("off") << with([](CenterInputs &in) { in.systemProxy = false; }) << S::off << true
                             << "准备就绪，点击开启加速";
        QTest::newRow("off, TUN on") << with([](CenterInputs &in) {
            in.systemProxy = false;
            in.tunOn = true;
        }) << S::off << true << "增强模式已开启，连接后生效";
        // The switch is on while the core is not running: this counts as connecting and keeps the
        // button enabled.
        QTest::newRow("switch on, not running yet")
            << with([](CenterInputs &in) { in.running = false; }) << S::connecting << true << "正在连接线路...";
        QTest::newRow("checking the auto line") << with([](CenterInputs &in) {
            in.isCheckingLine = true;
            in.chosenLine = autoLineName;
        }) << S::connecting << true << "智能分流正在选择可用线路...";
        QTest::newRow("auto line down: switching") << with([](CenterInputs &in) {
            in.isReachable = false;
            in.chosenLine = autoLineName;
        }) << S::connecting << true << "智能分流正在切换可用线路...";
        // The leading spaces make the name differ from autoLineName, so the unreachable line is
        // treated as hand-chosen and the user is asked to switch.
        QTest::newRow("auto line with leading spaces is a hand-chosen line") << with([](CenterInputs &in) {
            in.isReachable = false;
            in.chosenLine = QStringLiteral("  自动选择");
        }) << S::on << true << "当前线路不可用，请切换其他线路";
        QTest::newRow("rule, line known") << connected() << S::on << true << "智能分流中 · 当前线路：香港 01";
        // tunOn only adds a prefix in front of the rule text.
        QTest::newRow("direct counts as rule, TUN prefix") << with([](CenterInputs &in) { in.tunOn = true; }) << S::on
                                                           << true << "增强模式 · 智能分流中 · 当前线路：香港 01";
        // A line name of blanks is dropped; global mode shows no line.
        QTest::newRow("global, blank line name") << with([](CenterInputs &in) {
            in.ruleView = false;
            in.lineInUse = QStringLiteral("   ");
        }) << S::on << true << "全域加速中";
        // Loading lines disables the button and takes the text, ahead of the expired plan.
        QTest::newRow("syncing wins over an expired plan") << with([](CenterInputs &in) {
            in.proxiesLoading = true;
            in.planCurrent = false;
        }) << S::on << false << "正在加载线路...";
        // An unavailable core is reported before the uninitialized state.
        QTest::newRow("core unavailable first") << with([](CenterInputs &in) {
            in.coreUnavailable = true;
            in.initialized = false;
        }) << S::on << false << "核心不可用，请检查安装或重启应用";
        // While the account is unknown, the button is off and disabled.
        QTest::newRow("first load: the plan is not known yet") << with([](CenterInputs &in) {
            in.systemProxy = false;
            in.accountKnown = false;
            in.planCurrent = false;
        }) << S::off << false << "正在加载账户信息...";
        QTest::newRow("first load failed: the account card's words") << with([](CenterInputs &in) {
            in.systemProxy = false;
            in.accountKnown = false;
            in.accountFailure = QStringLiteral("未登录或暂无数据");
            in.planCurrent = false;
        }) << S::off << false << "未登录或暂无数据";
        QTest::newRow("no plan: the text says why the button is off") << with([](CenterInputs &in) {
            in.systemProxy = false;
            in.planCurrent = false;
        }) << S::off << false << "当前没有可用的订阅，请先选购套餐";
        // An expired plan while on disables the button but keeps the running text.
        QTest::newRow("expired plan disables") << with([](CenterInputs &in) { in.planCurrent = false; }) << S::on
                                               << false << "智能分流中 · 当前线路：香港 01";
    }

    void centreStatusAndText()
    {
        QFETCH(CenterInputs, inputs);
        const CenterView view = centerView(inputs);
        QTEST(view.status, "status");
        QTEST(view.enabled, "enabled");
        QTEST(view.text, "text");
        // In every row, icon 0 comes exactly with the syncing state.
        QCOMPARE(view.icon == 0, view.syncing);
    }

    void syncMessagesInOrder()
    {
        // A false first argument wins over the rest. With it true, the second and third both true
        // give the cloud sync text, a false third gives line loading, and a false second gives
        // account loading.
        QCOMPARE(syncStatusMessage(false, true, true, false), QStringLiteral("正在初始化..."));
        QCOMPARE(syncStatusMessage(true, true, true, false), QStringLiteral("正在同步云端线路..."));
        QCOMPARE(syncStatusMessage(true, true, false, false), QStringLiteral("正在加载线路..."));
        QCOMPARE(syncStatusMessage(true, false, false, false), QStringLiteral("正在加载账户信息..."));
    }

    void planTestOfThePowerButton()
    {
        // Starts with no cached account.
        QVERIFY(!BffService::cachedMe());
        // No account, or an account without a subscription, counts as expired.
        QVERIFY(isSubscriptionExpired(std::nullopt));
        QVERIFY(isSubscriptionExpired(account(std::nullopt)));
        // A limit of 0 is no limit, so 500 bytes used stays current.
        QVERIFY(!isSubscriptionExpired(account(plan(3600, 0, 500))));
        // Reaching the limit expires the plan: 100 of 100 does, 99 of 100 does not.
        QVERIFY(isSubscriptionExpired(account(plan(3600, 100, 100))));
        QVERIFY(!isSubscriptionExpired(account(plan(3600, 100, 99))));
        // An expiry a minute in the past expires the plan; with no expiry at all it stays current.
        QVERIFY(isSubscriptionExpired(account(plan(-60, 0, 0))));
        QVERIFY(!isSubscriptionExpired(account(plan(std::nullopt, 0, 0))));
    }

    void subscriptionCardStates_data()
    {
        QTest::addColumn<std::optional<BffSubscription>>("subscription");
        QTest::addColumn<SubState>("state");
        // Sixty days ahead but without a plan id: not subscribed.
        BffSubscription noPlanId = plan(86400 * 60, 0, 0);
        noPlanId.planId.clear();
        BffSubscription dateText = plan(std::nullopt, 0, 0);
        // A date string instead of seconds is read as no expiry.
        dateText.expiresAt = QStringLiteral("2030-01-01");
        BffSubscription pastSeconds = plan(std::nullopt, 100, 100);
        // A fixed seconds value the row expects to be past, with used equal to limit: expired wins
        // over out of data.
        pastSeconds.expiresAt = QStringLiteral("1700000000");
        QTest::newRow("no subscription") << std::optional<BffSubscription>() << SubState::notSubscribed;
        QTest::newRow("empty plan id") << std::optional(noPlanId) << SubState::notSubscribed;
        QTest::newRow("no expiry, no limit") << std::optional(plan(std::nullopt, 0, 0)) << SubState::normal;
        QTest::newRow("expired first") << std::optional(pastSeconds) << SubState::expired;
        QTest::newRow("out of data") << std::optional(plan(86400 * 60, 100, 100)) << SubState::outOfData;
        QTest::newRow("no limit is never out of data") << std::optional(plan(86400 * 60, 0, 500)) << SubState::normal;
        // 10 days and 23 hours left both count as soon to expire.
        QTest::newRow("10 days") << std::optional(plan(86400 * 10, 0, 0)) << SubState::soonExpire;
        QTest::newRow("23 hours") << std::optional(plan(3600 * 23, 0, 0)) << SubState::soonExpire;
        QTest::newRow("a calendar date is no expiry") << std::optional(dateText) << SubState::normal;
    }

    void subscriptionCardStates()
    {
        QFETCH(std::optional<BffSubscription>, subscription);
        // The state is computed against the current time, the same clock plan() counts from.
        QTEST(SubscriptionStatusCard::computeState(subscription, QDateTime::currentDateTime()), "state");
    }

    void accountCardTimeLeft_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        // 23 hours left shows hours; one minute more shows 1 day; 30 minutes rounds up to 1 hour.
        QTest::newRow("23 hours") << qint64(23 * 60) << 1 << "剩余 23 小时" << true;
        QTest::newRow("23 hours 1 minute") << qint64(23 * 60 + 1) << 1 << "剩余 1 天" << true;
        QTest::newRow("30 minutes") << qint64(30) << 1 << "剩余 1 小时" << true;
        // Up to exactly 14 days the time left is shown; 14 days and 1 minute rounds up to 15 days
        // and is hidden.
        QTest::newRow("exactly 14 days") << qint64(14 * 1440) << 14 << "剩余 14 天" << true;
        QTest::newRow("14 days 1 minute") << qint64(14 * 1440 + 1) << 15 << "剩余 15 天" << false;
        QTest::newRow("15 days") << qint64(15 * 1440) << 15 << "剩余 15 天" << false;
    }

    void accountCardTimeLeft()
    {
        QFETCH(qint64, minutes);
        const QDateTime now = QDateTime::currentDateTime();
        // Half a minute beyond, so that the whole minutes left are exactly `minutes`.
        const std::optional<QDateTime> expiry = now.addSecs(minutes * 60 + 30);
        // For 23·60+1 minutes, the part day rounds up to 1 day.
        QTEST(AccountStatus::displayDaysLeft(expiry, now), "daysLeft");
        QTEST(AccountStatus::remainingTimeText(expiry, now).value_or(QString()), "text");
        // showsTimeLeft decides from the day count alone.
        QTEST(AccountStatus::showsTimeLeft(AccountStatus::displayDaysLeft(expiry, now)), "shown");
    }

    void accountCardLabelsAndChip()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // No subscription gets the default name; plan()'s padded name comes back trimmed.
        QCOMPARE(AccountStatus::displayPlanName(std::nullopt), QStringLiteral("普通套餐"));
        QCOMPARE(AccountStatus::displayPlanName(plan(0, 0, 0)), QStringLiteral("年付套餐"));
        // The label says active, then out of data when used meets the limit, and an expired plan's
        // label wins over out of data.
        QCOMPARE(AccountStatus::statusLabel(false, 0, 500), QStringLiteral("生效中"));
        QCOMPARE(AccountStatus::statusLabel(false, 100, 100), QStringLiteral("流量耗尽"));
        QCOMPARE(AccountStatus::statusLabel(true, 100, 100), QStringLiteral("已过期"));
        // Error colours show for used equal to the limit, or, with the second flag set, for 14
        // days left or fewer; 15 days stays plain.
        QVERIFY(AccountStatus::chipInErrorColours(false, false, 0, 100, 100));
        QVERIFY(!AccountStatus::chipInErrorColours(false, false, 0, 0, 500));
        QVERIFY(AccountStatus::chipInErrorColours(false, true, 14, 0, 0));
        QVERIFY(!AccountStatus::chipInErrorColours(false, true, 15, 0, 0));
        // Only the date, in year-month-day order; the time is dropped.
        QCOMPARE(AccountStatus::formatExpireDate(QDateTime(QDate(2025, 3, 7), QTime(12, 0))),
                 QStringLiteral("2025-03-07"));
        // An expiry already past gives no text.
        QVERIFY(!AccountStatus::remainingTimeText(now.addSecs(-1), now));
        // No expiry gives 0 days.
        QCOMPARE(AccountStatus::displayDaysLeft(std::nullopt, now), 0);
    }

    // The mend: a stored list with duplicate cards, or cards this platform does not offer, shows each offered card
    // once.
    void cardListIsClampedToTheOfferedCards_data()
    {
        using W = DashboardWidget;
        QTest::addColumn<QList<DashboardWidget>>("stored");
        QTest::addColumn<QList<DashboardWidget>>("shown");
        QTest::newRow("default") << QList<W>{W::accelerationMode, W::networkDetection, W::trafficUsage}
                                 << QList<W>{W::accelerationMode, W::networkDetection, W::trafficUsage};
        // Each duplicate is kept once, at its first place.
        QTest::newRow("duplicates once") << QList<W>{W::trafficUsage, W::trafficUsage, W::networkDetection,
                                                     W::trafficUsage}
                                         << QList<W>{W::trafficUsage, W::accelerationMode, W::networkDetection};
        // Cards the platform drops vanish; in every row accelerationMode appears even when it is
        // not stored.
        QTest::newRow("dropped cards") << QList<W>{W::tunButton, W::outboundMode, W::outboundModeV2,
                                                   W::systemProxyButton, W::memoryInfo}
                                       << QList<W>{W::memoryInfo, W::accelerationMode};
        QTest::newRow("empty") << QList<W>{} << QList<W>{W::accelerationMode};
    }

    void cardListIsClampedToTheOfferedCards()
    {
        QFETCH(QList<DashboardWidget>, stored);
        QFETCH(QList<DashboardWidget>, shown);
        QList<DashboardWidget> expected;
        // Expected lists are filtered by isOffered too, so a card this platform does not offer is
        // left out on both sides.
        for (DashboardWidget card : shown) {
            if (DashboardWidgetExt::isOffered(card))
                expected.append(card);
        }
        const QList<DashboardWidget> effective = effectiveDashboardWidgets(stored);
        QCOMPARE(effective, expected);
        // No card appears twice.
        for (DashboardWidget card : effective)
            QCOMPARE(effective.count(card), 1);
    }
};

// The GUILESS main: these rules need no widgets.
ORVANE_QTEST_GUILESS_MAIN(tst_dashboard_rules, DashboardRulesTest)
#include "tst_dashboard_rules.moc"
