// The group list from the core's proxies: which entries are groups, missing members, the three sorts, the
// resolution through nested groups and a selection cycle that must end.

#include "core/group_sort.h"
#include "core/worker_tasks.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QTest>

namespace {

// Builds a plain entry with only a name and a type; the type defaults to "Socks5", so without a
// second argument the entry is a line, not a group.
Json line(const QString &name, const QString &type = QStringLiteral("Socks5"))
{
    return Json{{"name", name}, {"type", type}};
}

// Adds an "all" array holding the members in the order given; "now" and "testUrl" are written only
// when non-empty, so an empty argument leaves the key absent rather than set to an empty string.
Json group(const QString &name, const QString &type, const QStringList &members, const QString &now = {},
           const QString &testUrl = {})
{
    Json entry = line(name, type);
    entry["all"] = Json::array();
    for (const QString &member : members)
        entry["all"].push_back(member);
    if (!now.isEmpty())
        entry["now"] = now;
    if (!testUrl.isEmpty())
        entry["testUrl"] = testUrl;
    return entry;
}

// Each entry goes into proxies under its own name and the name is appended to all, so the list
// order is the order of the argument; defaultTestUrl gives the delay lookups a url when a group
// names none of its own.
ComputeGroupsState stateOf(const QList<Json> &entries)
{
    ComputeGroupsState state;
    for (const Json &entry : entries) {
        const QString name = entry["name"].get<QString>();
        state.proxiesData.proxies.insert(name, entry);
        state.proxiesData.all.append(name);
    }
    state.defaultTestUrl = QStringLiteral("http://default.test/204");
    return state;
}

// Names in the order the group holds its members, so a comparison checks the sort order too.
QStringList memberNames(const Group &group)
{
    QStringList names;
    for (const Proxy &proxy : group.all)
        names.append(proxy.name);
    return names;
}

QStringList groupNames(const QList<Group> &groups)
{
    QStringList names;
    for (const Group &group : groups)
        names.append(group.name);
    return names;
}

} // namespace

class GroupSortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noProxiesGiveNoGroups()
    {
        // An empty state, run through the coroutine form, yields no groups.
        QVERIFY(QCoro::waitFor(toGroupsTask(ComputeGroupsState{})).isEmpty());
    }

    void keepsGroupsInTheCoresOrderAndDropsMissingMembers()
    {
        // Only the URLTest and Selector entries are expected back, in the order of all ("Auto"
        // before "Main"); the "Compatible" entry is left out and Main's "ghost", which has no
        // entry, is dropped from its members.
        const ComputeGroupsState state =
            stateOf({line("DIRECT", "Direct"), line("a"), line("b"), group("Auto", "URLTest", {"a", "b"}, "b"),
                     group("Main", "Selector", {"a", "ghost", "Auto", "DIRECT"}), group("Other", "Compatible", {"a"})});
        const QList<Group> groups = QCoro::waitFor(toGroupsTask(state));
        QCOMPARE(groupNames(groups), (QStringList{"Auto", "Main"}));
        QCOMPARE(memberNames(groups[1]), (QStringList{"a", "Auto", "DIRECT"}));
        // The Auto member inside Main carries Auto's own "now" value, "b".
        QCOMPARE(groups[1].all[1].now, std::optional<QString>("b"));
        QCOMPARE(groups[0].type, GroupType::URLTest);
    }

    void sortsByName()
    {
        // The expected order puts "A" ahead of "a", and both ahead of "b".
        ComputeGroupsState state = stateOf({line("b"), line("A"), line("a"), group("G", "Selector", {"b", "A", "a"})});
        state.sortType = ProxiesSortType::name;
        QCOMPARE(memberNames(GroupSort::toGroups(state).first()), (QStringList{"A", "a", "b"}));
    }

    void sortsByDelay()
    {
        ComputeGroupsState state = stateOf({line("failed"), line("untested"), line("measured"), line("testing"),
                                            group("G", "Selector", {"failed", "untested", "measured", "testing"})});
        state.sortType = ProxiesSortType::delay;
        // Delays under the default url: -1 for failed, 120 for measured, 0 for testing and none
        // for untested; measured must come first and failed last.
        state.delayMap[state.defaultTestUrl] = {
            {"failed", -1}, {"measured", 120}, {"testing", 0}, {"untested", std::nullopt}};
        const QStringList names = memberNames(GroupSort::toGroups(state).first());
        QCOMPARE(names.first(), QStringLiteral("measured"));
        QCOMPARE(names.last(), QStringLiteral("failed"));
        // The middle two are compared as a set, so their relative order is left open.
        QCOMPARE(QSet<QString>(names.begin() + 1, names.begin() + 3), (QSet<QString>{"untested", "testing"}));
    }

    void aNestedGroupSortsByTheLineItUses_data()
    {
        QTest::addColumn<QString>("innerUrl");
        // One row gives Auto its own test url; the other leaves it empty, so Auto falls back to
        // the url of the group that holds it.
        QTest::newRow("inner group's own url") << QStringLiteral("http://inner.test/204");
        QTest::newRow("outer group's url") << QString();
    }

    void aNestedGroupSortsByTheLineItUses()
    {
        QFETCH(QString, innerUrl);
        const QString outerUrl = QStringLiteral("http://outer.test/204");
        ComputeGroupsState state =
            stateOf({line("fast"), line("slow"), group("Auto", "URLTest", {"fast"}, "fast", innerUrl),
                     group("G", "Selector", {"slow", "Auto"}, {}, outerUrl)});
        state.sortType = ProxiesSortType::delay;
        // Auto's 50 for "fast" is stored under the url it resolves to, so it sorts ahead of "slow"
        // at 300 only if that url is the one used.
        const QString url = innerUrl.isEmpty() ? outerUrl : innerUrl;
        state.delayMap[url] = {{"fast", 50}};
        // insert rather than assignment: in the second row url equals outerUrl, and assigning
        // would wipe the "fast" entry just written.
        state.delayMap[outerUrl].insert("slow", 300);
        const QList<Group> groups = GroupSort::toGroups(state);
        QCOMPARE(memberNames(groups[1]), (QStringList{"Auto", "slow"}));
        QCOMPARE(GroupSort::computeProxyDelayState(state.delayMap, groups, "Auto", {}, outerUrl),
                 (DelayState{.delay = 50, .group = true}));
    }

    void resolvesThroughTheUsersSelections()
    {
        const QList<Group> groups =
            GroupSort::toGroups(stateOf({line("x"), group("Inner", "Selector", {"x"}, "x", "http://inner/204"),
                                         group("Outer", "Selector", {"Inner"})}));
        // Outer's selection of Inner is followed, then Inner's "now" of "x"; the result also
        // carries Inner's test url.
        QCOMPARE(GroupSort::computeRealSelectedProxyState("Outer", groups, {{"Outer", "Inner"}}),
                 (SelectedProxyState{.proxyName = "x", .group = true, .testUrl = "http://inner/204"}));
        // A name that is not a group still resolves to itself, with group set to true.
        QCOMPARE(GroupSort::computeRealSelectedProxyState("x", groups, {}),
                 (SelectedProxyState{.proxyName = "x", .group = true}));
        QCOMPARE(GroupSort::computeRealSelectedProxyState("", groups, {}), SelectedProxyState{});
    }

    void aSelectionCycleEnds()
    {
        ComputeGroupsState state =
            stateOf({line("x"), group("A", "Selector", {"B", "x"}), group("B", "Selector", {"A", "x"}),
                     group("Self", "Selector", {"Self", "x"})});
        // A and B select each other and Self selects itself; toGroups and the resolution must
        // still return.
        state.selectedMap = {{"A", "B"}, {"B", "A"}, {"Self", "Self"}};
        state.sortType = ProxiesSortType::delay;
        const QList<Group> groups = GroupSort::toGroups(state);
        QCOMPARE(groups.size(), 3);
        // The resolution stops at the name it began with instead of looping.
        QCOMPARE(GroupSort::computeRealSelectedProxyState("A", groups, state.selectedMap).proxyName,
                 QStringLiteral("A"));
        QCOMPARE(GroupSort::computeRealSelectedProxyState("Self", groups, state.selectedMap).proxyName,
                 QStringLiteral("Self"));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_group_sort, GroupSortTest)
#include "tst_group_sort.moc"
