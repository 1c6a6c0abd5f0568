/*
 * Turns the core's proxy table into the sorted group list on a worker thread, and sorts group
 * members by name or by delay. buildGroups keeps only entries of a group type, in the order of the
 * core's `all` list, and swaps each group's member names for the members' own entries before
 * computeSort reorders them. For delay sorting, a member that is itself a group is followed
 * through the selections to the line it uses, and that line's delay under the effective test URL
 * sets its place. toGroupsTask runs the build on a QtConcurrent worker and rethrows any exception
 * from it in the awaiting coroutine.
 */
#include "app/groups_task.h"

#include "common/string_ext.h"
#include "enum/enum_ext.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

namespace
{

// Where following a name through group selections ended: the name reached and the test URL of the
// last group passed.
struct SelectedProxyState
{
    QString proxyName;
    bool group = false;
    std::optional<QString> testUrl;
};

// Follows groups to the line they use, keeping the test URL of the last group on the way.
SelectedProxyState realSelectedProxyState(const QString &name, const QList<Group> &groups,
                                          const QMap<QString, QString> &selectedMap)
{
    SelectedProxyState state{.proxyName = name};
    // A cycle of groups choosing each other ends after one round over all of them.
    for (qsizetype hops = 0; hops <= groups.size() && !state.proxyName.isEmpty(); ++hops) {
        const std::optional<Group> group = GroupsExt::getGroup(groups, state.proxyName);
        state.group = true;
        if (!group)
            return state;
        // An empty choice stops the walk, and the group's own name is the answer.
        const QString selected = GroupExt::getCurrentSelectedName(*group, selectedMap.value(state.proxyName));
        if (selected.isEmpty())
            return state;
        state.proxyName = selected;
        // Overwritten at each hop, so the innermost group's URL wins. Example: A selects B, and B
        // (test URL u) selects line x; the third hop finds no group x and returns x with u.
        state.testUrl = group->testUrl;
    }
    return state;
}

DelayState proxyDelayState(const DelayMap &delayMap, const QList<Group> &groups, const QString &name,
                           const QMap<QString, QString> &selectedMap, const QString &testUrl)
{
    const SelectedProxyState resolved = realSelectedProxyState(name, groups, selectedMap);
    // A test URL reached through the selection chain comes before the caller's URL.
    const QString url = StringNullExt::takeFirstValid(resolved.testUrl, {testUrl});
    // Delays are keyed by test URL, then by line name; a miss at either level gives no delay,
    // returned as 0.
    const std::optional<qint64> delay = delayMap.value(url).value(resolved.proxyName);
    return DelayState{.delay = delay.value_or(0), .group = resolved.group};
}

QList<Group> buildGroups(const ComputeGroupsState &state)
{
    const QMap<QString, Json> &proxies = state.proxiesData.proxies;
    // An empty proxy table gives no groups, whatever `all` lists.
    if (proxies.isEmpty())
        return {};
    const QStringList groupTypes = GroupTypeExtension::valueList();
    QList<Group> groups;
    // Following the core's `all` order keeps that order in the group list; a name missing from the
    // table becomes an empty object and is skipped for having no type.
    for (const QString &name : state.proxiesData.all) {
        Json entry = proxies.value(name, Json::object());
        const auto type = entry.find("type");
        // Only entries whose type is a string naming a group type stay; plain lines and malformed
        // types are dropped.
        if (type == entry.end() || !type->is_string() ||
            !groupTypes.contains(QString::fromStdString(type->get<std::string>())))
            continue;
        // Member names become the members' full entries; non-string names and names missing from
        // the table are dropped, and the order is kept.
        Json members = Json::array();
        const auto all = entry.find("all");
        if (all != entry.end() && all->is_array()) {
            for (const Json &member : *all) {
                if (!member.is_string())
                    continue;
                const auto found = proxies.constFind(QString::fromStdString(member.get<std::string>()));
                if (found != proxies.cend())
                    members.push_back(*found);
            }
        }
        entry["all"] = std::move(members);
        groups.append(Group::fromJson(entry));
    }
    return computeSort(state.defaultTestUrl, state.delayMap, groups, state.selectedMap, state.sortType);
}

struct BuildOutcome
{
    QList<Group> groups;
    std::exception_ptr error;
};

} // namespace

// Each group is copied with its members reordered. Any other sort type leaves the member order as
// it is. Both sorts are stable, so equal names or equal delay states keep the core's order.
QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                         const QMap<QString, QString> &selectedMap, ProxiesSortType sortType)
{
    QList<Group> sorted;
    for (const Group &group : groups) {
        QList<Proxy> members = group.all;
        if (sortType == ProxiesSortType::name) {
            std::stable_sort(members.begin(), members.end(),
                             [](const Proxy &a, const Proxy &b) { return a.name < b.name; });
        } else if (sortType == ProxiesSortType::delay) {
            // The group's own test URL, else the default, goes to each member's lookup; a member
            // group may still swap it for its own chain's URL.
            const QString testUrl = StringNullExt::takeFirstValid(group.testUrl, {defaultTestUrl});
            const auto stateOf = [&](const Proxy &proxy) {
                return proxyDelayState(delayMap, groups, proxy.name, selectedMap, testUrl);
            };
            std::stable_sort(members.begin(), members.end(), [&](const Proxy &a, const Proxy &b) {
                // The delay state is worked out anew for each comparison, walking the selection
                // chain each time; the order is whatever DelayStateExt::compareTo defines.
                return DelayStateExt::compareTo(stateOf(a), stateOf(b)) < 0;
            });
        }
        sorted.append(group.copyWith([&members](Group &g) { g.all = members; }));
    }
    return sorted;
}

QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state)
{
    // The state is moved into the worker. Exceptions are caught there and carried back in the
    // outcome by value.
    QFuture<BuildOutcome> building = QtConcurrent::run([state = std::move(state)] {
        BuildOutcome result;
        try {
            result.groups = buildGroups(state);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    // Resumes when the worker's future finishes; the rethrow brings a build failure to the
    // awaiting caller.
    const BuildOutcome outcome = co_await building;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.groups;
}
