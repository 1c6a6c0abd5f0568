// Application and view-state records: the start record, the view states' value equality, the generic pair and
// triple, the set-up decision and the worker inputs.

#include "models/app_bar_state.h"
#include "models/app_state.h"
#include "models/migration_data.h"
#include "models/setup_state.h"
#include "models/view_state.h"
#include "models/vm.h"
#include "models/worker_inputs.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

namespace {
// Two rules with different ids and values, so a list holding one differs from a list holding the
// other, and {ruleB, ruleA} differs from {ruleA} by both content and order.
const Rule ruleA{.id = 1, .value = "DOMAIN,a.test,DIRECT"};
const Rule ruleB{.id = 2, .value = "MATCH,Proxy"};
// The fixed date makes every copy of this script compare equal, so rows that keep the script see
// no change in it.
const Script scriptOne{.id = 5, .label = "one", .lastUpdateTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0))};

// Builds the "last applied" state for a needSetup row: a profile, its update time, one rule and
// one script, so both the rules and the script have content a change can alter.
SetupState baseState(OverwriteType type)
{
    return SetupState{.profileId = 42,
                      .profileLastUpdateDate = 1700000000000,
                      .overwriteType = type,
                      .addedRules = {ruleA},
                      .script = scriptOne};
}

using Change = void (*)(SetupState &);
} // namespace

// Each slot checks one record family through its observable behaviour: defaults, value or identity
// equality, hashing, copyWith and the toString text.
class ViewStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void needSetup_data();
    void needSetup();
    void appStateStartValues();
    void navigationCurrentIndex();
    void viewStatesCompareByValue();
    void pairsAndTriples();
    void networkDetectionCopyClearsOrKeepsIpInfo();
    void workerInputsAreIndependentCopies();
    void migrationDataReplacesTheDocument();
    void appBarSearch();
};

// Each row gives the overwrite type of the last applied state, a change made to a copy of it, and
// the expected needSetup answer. Together the rows show that the profile id and its update time
// always count, that a standard type compares the rules but not the script, that a script type
// compares the script but not the rules, and that DNS settings count only once overrideDns is on.
void ViewStateTest::needSetup_data()
{
    QTest::addColumn<OverwriteType>("lastType");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("expected");

    const auto standard = OverwriteType::standard;
    const auto script = OverwriteType::script;
    // A change that alters nothing must not ask for a set-up.
    QTest::newRow("nothing changed") << standard << Change([](SetupState &) {}) << false;
    QTest::newRow("other profile") << standard << Change([](SetupState &s) { s.profileId = 43; }) << true;
    QTest::newRow("no profile any more") << standard << Change([](SetupState &s) { s.profileId = std::nullopt; })
                                         << true;
    // One millisecond later is enough: the update date is compared exactly.
    QTest::newRow("file saved again") << standard
                                      << Change([](SetupState &s) { s.profileLastUpdateDate = 1700000000001; }) << true;
    // Under the standard type the script is not looked at, so dropping it is not a reason.
    QTest::newRow("standard: script alone changed")
        << standard << Change([](SetupState &s) { s.script = std::nullopt; }) << false;
    QTest::newRow("standard: rules changed")
        << standard << Change([](SetupState &s) { s.addedRules = {ruleB}; }) << true;
    // The same rules in another order count as a change, so rule lists are compared in order.
    QTest::newRow("standard: rule order changed") << standard << Change([](SetupState &s) {
        s.addedRules = {ruleB, ruleA};
    }) << true;
    QTest::newRow("script: rules alone changed") << script << Change([](SetupState &s) { s.addedRules = {}; }) << false;
    QTest::newRow("script: script changed")
        << script << Change([](SetupState &s) { s.script = scriptOne.copyWith([](Script &x) { x.label = "two"; }); })
        << true;
    // Switching the type alone, with the rules and script as they were, is expected to give false.
    QTest::newRow("type changed, rules and script the same")
        << standard << Change([](SetupState &s) { s.overwriteType = OverwriteType::script; }) << false;
    // Once the script that the new script type uses differs, the answer becomes true.
    QTest::newRow("type changed with the script") << standard << Change([](SetupState &s) {
        s.overwriteType = OverwriteType::script;
        s.script = std::nullopt;
    }) << true;
    QTest::newRow("type changed with the rules") << script << Change([](SetupState &s) {
        s.overwriteType = OverwriteType::standard;
        s.addedRules = {};
    }) << true;
    // DNS fields are expected to be ignored while overrideDns is off.
    QTest::newRow("DNS changed while not overridden")
        << standard << Change([](SetupState &s) { s.dns.ipv6 = true; }) << false;
    QTest::newRow("DNS override switched on")
        << standard << Change([](SetupState &s) { s.overrideDns = true; }) << true;
}

// Applies the row's change to a copy of the base state and asks needSetup with the untouched base
// as the last applied state.
void ViewStateTest::needSetup()
{
    QFETCH(OverwriteType, lastType);
    QFETCH(Change, change);
    QFETCH(bool, expected);
    const SetupState last = baseState(lastType);
    // A copy, so that the change cannot reach last and the two records differ only by what the row
    // changed.
    SetupState current = last;
    change(current);
    QCOMPARE(SetupStateExt::needSetup(current, last), expected);
    // nothing applied yet: never, whatever changed
    QCOMPARE(SetupStateExt::needSetup(current, std::nullopt), false);
}

// Only brightness and version are given; every other field must take its default, including the
// capacities of the three bounded lists (1000, 1000 and 30).
void ViewStateTest::appStateStartValues()
{
    const AppState state{.brightness = Brightness::dark, .version = 10};
    QCOMPARE(state.pageLabel, PageLabel::dashboard);
    QCOMPARE(state.coreStatus, CoreStatus::connecting);
    QCOMPARE(state.logs.maxLength(), 1000u);
    QCOMPARE(state.requests.maxLength(), 1000u);
    QCOMPARE(state.traffics.maxLength(), 30u);
    QCOMPARE(state.totalTraffic, Traffic{});
    QCOMPARE(state.viewSize, ViewSize{});
    QCOMPARE(state.runTime, std::nullopt);
    QCOMPARE(state.systemUiOverlayStyle, SystemUiOverlayStyle{});

    // the bounded lists compare by identity: a copy is equal, a record with new lists is not
    const AppState copy = state;
    // A plain copy shares the lists, so it is equal and hashes the same.
    QCOMPARE(copy, state);
    QCOMPARE(qHash(copy), qHash(state));
    // A new record with the same field values still differs, because its lists are new objects.
    QVERIFY(state != (AppState{.brightness = Brightness::dark, .version = 10}));
    // copyWith keeps the same lists: changing sortNum makes the copy differ, and setting it back
    // to 0 makes it equal again.
    const AppState sameLists = state.copyWith([](AppState &changed) { changed.sortNum = 1; });
    QVERIFY(sameLists != state);
    QCOMPARE(sameLists.copyWith([](AppState &changed) { changed.sortNum = 0; }), state);

    AppState withLog = state;
    withLog.logs.add(Log{.payload = "x", .dateTime = "2024-01-01 00:00:00"});
    // A log added without a level prints as LogLevel.info; enum values are printed as Type.value.
    QVERIFY(withLog.toString().contains("logs: [Log(logLevel: LogLevel.info, payload: x, dateTime: 2024-01-01 "
                                        "00:00:00)], traffics: [], totalTraffic: Traffic(up: 0, down: 0)"));
    // Fixes the field order of the text and shows that sizes are printed as decimals such as 0.0.
    QVERIFY(withLog.toString().startsWith("AppState(isInit: false, backBlock: false, pageLabel: PageLabel.dashboard, "
                                          "packages: [], sortNum: 0, viewSize: ViewSize(width: 0.0, height: 0.0), "));
}

// With duplicates in the items, currentIndex must give 3 for logs, the later of its two positions
// (1 and 3); a label not in the list and an empty list both give 0.
void ViewStateTest::navigationCurrentIndex()
{
    const NavigationItem dashboard{.label = PageLabel::dashboard};
    const NavigationItem logs{.label = PageLabel::logs};
    const NavigationState state{.pageLabel = PageLabel::logs, .navigationItems = {dashboard, logs, dashboard, logs}};
    QCOMPARE(state.currentIndex(), 3);
    QCOMPARE(state.copyWith([](NavigationState &s) { s.pageLabel = PageLabel::purchase; }).currentIndex(), 0);
    QCOMPARE(NavigationState{}.currentIndex(), 0);
}

// These view states compare field by field: lists in order, maps by their entries, and any changed
// field, such as brightness, makes them differ.
void ViewStateTest::viewStatesCompareByValue()
{
    const ProxyState proxy{.isStart = true, .systemProxy = true, .bassDomain = {"a", "b"}, .port = 7890};
    QCOMPARE(proxy, (ProxyState{.isStart = true, .systemProxy = true, .bassDomain = {"a", "b"}, .port = 7890}));
    // The same domains in another order are not equal.
    QVERIFY(proxy != proxy.copyWith([](ProxyState &s) { s.bassDomain = {"b", "a"}; }));
    QCOMPARE(proxy.toString(), "ProxyState(isStart: true, systemProxy: true, bassDomain: [a, b], port: 7890)");

    const TrayState tray{.mode = Mode::global, .groups = {Group{.name = "G"}}, .selectedMap = {{"G", "A"}}};
    QCOMPARE(tray, (TrayState{.mode = Mode::global, .groups = {Group{.name = "G"}}, .selectedMap = {{"G", "A"}}}));
    QVERIFY(tray != tray.copyWith([](TrayState &s) { s.selectedMap["G"] = "B"; }));
    QVERIFY(tray != tray.copyWith([](TrayState &s) { s.brightness = Brightness::dark; }));

    QCOMPARE(GroupsState{.value = {Group{.name = "G"}}}, GroupsState{.value = {Group{.name = "G"}}});
    // contentWidth is printed as 800.0, so it is held as a floating-point number.
    QCOMPARE((DashboardState{.dashboardWidgets = {DashboardWidget::networkSpeed}, .contentWidth = 800}).toString(),
             "DashboardState(dashboardWidgets: [DashboardWidget.networkSpeed], contentWidth: 800.0)");
    // Fields left unset print with their defaults, and an unset testUrl prints as null.
    QCOMPARE((SelectedProxyState{.proxyName = "HK"}).toString(),
             "SelectedProxyState(proxyName: HK, group: false, testUrl: null)");
}

// VM2 and VM3 hold two or three values named a, b and c; equal values give equal records and equal
// hashes, and list order matters.
void ViewStateTest::pairsAndTriples()
{
    const VM2<bool, QList<QString>> pair{true, {"a", "b"}};
    QCOMPARE(pair, (VM2<bool, QList<QString>>{true, QList<QString>{"a", "b"}}));
    QCOMPARE(qHash(pair), qHash(VM2<bool, QList<QString>>{true, QList<QString>{"a", "b"}}));
    QVERIFY(pair != (VM2<bool, QList<QString>>{true, {"b", "a"}}));
    // The text names the type arguments in its own form, such as List<String> for QList<QString>.
    QCOMPARE(pair.toString(), "VM2<bool, List<String>>(a: true, b: [a, b])");

    const VM3<bool, int, ProxiesSortType> triple{true, 3, ProxiesSortType::delay};
    QCOMPARE(triple.toString(), "VM3<bool, int, ProxiesSortType>(a: true, b: 3, c: ProxiesSortType.delay)");
    // copyWith also works with a generic lambda parameter; changing c alone makes the triple
    // differ.
    QVERIFY(triple != triple.copyWith([](auto &t) { t.c = ProxiesSortType::name; }));
    QCOMPARE((VM2<QList<Rule>, Rule>{{ruleA}, ruleB}).toString(),
             "VM2<List<Rule>, Rule>(a: [Rule(id: 1, value: DOMAIN,a.test,DIRECT, order: null)], "
             "b: Rule(id: 2, value: MATCH,Proxy, order: null))");
}

// copyWith keeps ipInfo through unrelated changes, and only an explicit nullopt clears it.
void ViewStateTest::networkDetectionCopyClearsOrKeepsIpInfo()
{
    const NetworkDetectionState start;
    // A fresh state is checking nothing and reachable nowhere.
    QVERIFY(!start.isCheckingLine && !start.isCheckingIpInfo && !start.isReachable);
    QCOMPARE(start.ipInfo, std::nullopt);

    const NetworkDetectionState found = start.copyWith([](NetworkDetectionState &s) {
        s.isReachable = true;
        s.ipInfo = IpInfo{.ip = "192.0.2.1", .countryCode = "SG"};
    });
    const NetworkDetectionState checking = found.copyWith([](NetworkDetectionState &s) { s.isCheckingIpInfo = true; });
    QCOMPARE(checking.ipInfo, found.ipInfo);
    // Clearing ipInfo leaves isReachable, which was set earlier, as it was.
    const NetworkDetectionState cleared = checking.copyWith([](NetworkDetectionState &s) { s.ipInfo = std::nullopt; });
    QCOMPARE(cleared.ipInfo, std::nullopt);
    QVERIFY(cleared.isReachable);
    // found itself still holds the address after the later copies were changed, so each copy owns
    // its ipInfo.
    QCOMPARE(found.ipInfo->ip, "192.0.2.1");
}

// Worker inputs are copied by value: changing the JSON document, the rule list or a nested map of
// the original must leave an earlier copy as it was.
void ViewStateTest::workerInputsAreIndependentCopies()
{
    MakeRealProfileState state{.profilesPath = "/tmp/p",
                               .profileId = 9007199254740993,
                               .rawConfig = Json::parse(R"({"proxies":[],"mode":"rule","dns":{"enable":true}})"),
                               .addedRules = {ruleA}};
    // the profile's key order is kept
    QCOMPARE(state.rawConfig.dump(), R"({"proxies":[],"mode":"rule","dns":{"enable":true}})");
    const MakeRealProfileState copy = state;
    // Writes to the original after the copy was taken; the asserts below read only the copy.
    state.rawConfig["mode"] = "global";
    state.addedRules.append(ruleB);
    QCOMPARE(copy.rawConfig["mode"].get<QString>(), "rule");
    QCOMPARE(copy.addedRules.size(), 1);
    QVERIFY(copy != state);

    // delayMap maps a test URL to proxy names and their delays, and a name can be present with no
    // delay (nullopt), as JP is here.
    const ComputeGroupsState groups{.proxiesData = {.proxies = {{"HK", Json::object()}}, .all = {"HK"}},
                                    .delayMap = {{"127.0.0.1:9/t", {{"HK", 120}, {"JP", std::nullopt}}}},
                                    .defaultTestUrl = "127.0.0.1:9/t"};
    ComputeGroupsState other = groups;
    QCOMPARE(other, groups);
    // operator[] reaches the inner map of the copy and sets JP's delay to 80.
    other.delayMap["127.0.0.1:9/t"]["JP"] = 80;
    QVERIFY(other != groups);
    // The original still has no delay for JP, so the nested maps were not shared.
    QCOMPARE(groups.delayMap["127.0.0.1:9/t"]["JP"], std::nullopt);
}

// configMap starts empty, and copyWith sets it while rules, scripts and links are carried over
// unchanged.
void ViewStateTest::migrationDataReplacesTheDocument()
{
    const MigrationData data{.rules = {ruleA}, .scripts = {scriptOne}, .links = {ProfileRuleLink{.ruleId = 1}}};
    QCOMPARE(data.configMap, std::nullopt);
    const MigrationData converted =
        data.copyWith([](MigrationData &d) { d.configMap = Json::parse(R"({"overrideDns":true})"); });
    QCOMPARE(converted.rules, data.rules);
    QCOMPARE(converted.links, data.links);
    QCOMPARE(converted.configMap->dump(), R"({"overrideDns":true})");
    QVERIFY(converted != data);
}

// onSearch captures last by reference, so calling the stored function writes into this test's
// variable.
void ViewStateTest::appBarSearch()
{
    QString last = "unset";
    const AppBarSearchState search{.onSearch = [&last](const QString &query) { last = query; }};
    QVERIFY(search.autoAddSearch);
    QCOMPARE(search.query, std::nullopt);
    search.onSearch("warn");
    QCOMPARE(last, "warn");
    // An empty query, QString(), is not the same as no query (nullopt): the record differs until
    // the query is set back to nullopt.
    const AppBarSearchState opened = search.copyWith([](AppBarSearchState &s) { s.query = QString(); });
    QVERIFY(opened != search);
    QCOMPARE(opened.copyWith([](AppBarSearchState &s) { s.query = std::nullopt; }), search);

    const AppBarState bar{.searchState = search};
    QCOMPARE(bar, bar.copyWith([](AppBarState &) {}));
    // A function field prints as Function, and an absent searchState prints as null.
    QCOMPARE(AppBarState{}.toString(), "AppBarState(actions: [], searchState: null)");
    QCOMPARE(bar.toString(),
             "AppBarState(actions: [], searchState: AppBarSearchState(onSearch: Function, autoAddSearch: true, "
             "query: null))");
}

// The .moc include that follows supplies the Qt meta-object code for ViewStateTest, which is
// declared in this .cpp file.
ORVANE_QTEST_GUILESS_MAIN(tst_view_state, ViewStateTest)
#include "tst_view_state.moc"
