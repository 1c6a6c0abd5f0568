// The core's proxies turned into the sorted group list on a worker thread.

#include "app/groups_task.h"

#include <QCoroTask>
#include <QTest>

namespace
{

// A plain proxy entry whose type is not a group type.
Json line(const char *name)
{
    return Json{{"name", name}, {"type", "Shadowsocks"}};
}

// A group entry: its members go in "all", and the chosen member in "now", which is empty by
// default.
Json group(const char *name, const char *type, std::vector<std::string> members, const char *now = "")
{
    return Json{{"name", name}, {"type", type}, {"all", members}, {"now", now}};
}

QStringList memberNames(const Group &group)
{
    QStringList names;
    for (const Proxy &proxy : group.all)
        names.append(proxy.name);
    return names;
}

ComputeGroupsState stateOf(QMap<QString, Json> proxies, QList<QString> all, ProxiesSortType sortType = ProxiesSortType::none)
{
    return ComputeGroupsState{.proxiesData = ProxiesData{.proxies = std::move(proxies), .all = std::move(all)},
                              .sortType = sortType,
                              .defaultTestUrl = QStringLiteral("http://test")};
}

} // namespace

class GroupsTaskTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noProxiesGiveNoGroups()
    {
        // The "all" order names "proxy", but no entry exists for it, so no group can be built.
        QVERIFY(QCoro::waitFor(toGroupsTask(stateOf({}, {"proxy"}))).isEmpty());
    }

    void groupsKeepTheCoreOrderAndTheirMembersTheirs()
    {
        const QMap<QString, Json> proxies{
            {"DIRECT", Json{{"name", "DIRECT"}, {"type", "Direct"}}},
            {"b", line("b")},
            {"a", line("a")},
            {"proxy", group("proxy", "Selector", {"b", "gone", "a"})},
            {"auto", group("auto", "URLTest", {"a"})},
        };
        // The result follows the "all" order, so auto comes before proxy. DIRECT and a are not
        // groups, and "missing" has no entry, which leaves two groups.
        const QList<Group> groups = QCoro::waitFor(toGroupsTask(stateOf(proxies, {"auto", "DIRECT", "a", "proxy", "missing"})));
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].name, QStringLiteral("auto"));
        QCOMPARE(groups[0].type, GroupType::URLTest);
        QCOMPARE(groups[1].name, QStringLiteral("proxy"));
        // The member "gone" has no entry and is dropped. The others keep the group's own order, b
        // then a, not the map's sorted key order.
        QCOMPARE(memberNames(groups[1]), (QStringList{"b", "a"}));
    }

    void membersSortByNameInCodeUnits()
    {
        const QList<Group> groups{Group{.all = {{.name = "b", .type = "ss"}, {.name = "B", .type = "ss"}, {.name = "a", .type = "ss"}},
                                        .name = "g"}};
        const QList<Group> sorted = computeSort({}, {}, groups, {}, ProxiesSortType::name);
        // Comparing by code unit puts 'B' (0x42) before 'a' (0x61), so case is not folded.
        QCOMPARE(memberNames(sorted[0]), (QStringList{"B", "a", "b"}));
    }

    void membersSortByDelayThroughTheGroupsTheyChoose()
    {
        // "inner" uses "fast" by the user's choice, so it sorts by the delay of "fast".
        const QList<Group> groups{
            Group{.all = {{.name = "slow", .type = "ss"},
                          {.name = "failed", .type = "ss"},
                          {.name = "untested", .type = "ss"},
                          {.name = "inner", .type = "Selector"},
                          {.name = "medium", .type = "ss"}},
                  .name = "outer"},
            Group{.all = {{.name = "fast", .type = "ss"}}, .name = "inner"},
        };
        // A delay of -1 marks a failed test, and "untested" has no entry. The expected order is
        // inner (through fast, 20), medium 100, slow 300, then untested, with failed last.
        const DelayMap delays{{"http://test", {{"slow", 300}, {"failed", -1}, {"fast", 20}, {"medium", 100}}}};
        const QMap<QString, QString> selected{{"inner", "fast"}};
        const QList<Group> sorted = computeSort("http://test", delays, groups, selected, ProxiesSortType::delay);
        QCOMPARE(memberNames(sorted[0]), (QStringList{"inner", "medium", "slow", "untested", "failed"}));
        // The group order stays.
        QCOMPARE(sorted[1].name, QStringLiteral("inner"));
    }
};

QTEST_MAIN(GroupsTaskTest)
#include "tst_groups_task.moc"
