/*
 * Builds the proxies page's groups from the core's proxy data and orders each group's members.
 * toGroups keeps the entries whose type is a group type, swaps their member names for the members'
 * own entries, and hands the list to computeSort. A delay sort keys every member through
 * computeProxyDelayState. That function calls computeRealSelectedProxyState, which follows group
 * selections to the line in use and reads that line's delay under the test URL of the last group
 * followed.
 */
#include "core/group_sort.h"

#include "common/string_ext.h"
#include "enum/enum_ext.h"

#include <QSet>

#include <algorithm>

SelectedProxyState GroupSort::computeRealSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                                            const QMap<QString, QString> &selectedMap)
{
    SelectedProxyState state{.proxyName = proxyName};
    // Names of groups already followed. With A selecting B and B selecting A, the walk goes A,
    // then B, then meets A again and stops with proxyName A and B's test URL.
    QSet<QString> passed;
    while (!state.proxyName.isEmpty()) {
        const std::optional<Group> group = GroupsExt::getGroup(groups, state.proxyName);
        state.group = true;
        if (!group || passed.contains(group->name))
            return state;
        passed.insert(group->name);
        // An empty selection ends the walk at this group, keeping the test URL of the group before
        // it; for the first group there is none.
        const QString selected = GroupExt::getCurrentSelectedName(*group, selectedMap.value(state.proxyName));
        if (selected.isEmpty())
            return state;
        state.proxyName = selected;
        state.testUrl = group->testUrl;
    }
    return state;
}

DelayState GroupSort::computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
                                             const QString &proxyName, const QMap<QString, QString> &selectedMap,
                                             const QString &testUrl)
{
    const SelectedProxyState resolved = computeRealSelectedProxyState(proxyName, groups, selectedMap);
    // The URL of the last group followed is tried first; the caller's URL comes after it.
    const QString url = StringNullExt::takeFirstValid(resolved.testUrl, {testUrl});
    // A line with no delay recorded under that URL gets 0; how 0 ranks is up to
    // DelayStateExt::compareTo.
    const std::optional<qint64> delay = delayMap.value(url).value(resolved.proxyName);
    return DelayState{.delay = delay.value_or(0), .group = resolved.group};
}

QList<Group> GroupSort::computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                                    const QMap<QString, QString> &selectedMap, ProxiesSortType sortType)
{
    // No sort returns the input unchanged, without copying members.
    if (sortType == ProxiesSortType::none)
        return groups;
    QList<Group> sorted = groups;
    for (Group &group : sorted) {
        if (sortType == ProxiesSortType::name) {
            // QString's operator< compares code units, so the order is case-sensitive; the sort is
            // stable, so equal names keep the core's order.
            std::stable_sort(group.all.begin(), group.all.end(),
                             [](const Proxy &a, const Proxy &b) { return a.name < b.name; });
            continue;
        }
        // Members are measured under their group's own test URL, else the default.
        const QString testUrl = StringNullExt::takeFirstValid(group.testUrl, {defaultTestUrl});
        QList<std::pair<DelayState, Proxy>> keyed;
        keyed.reserve(group.all.size());
        // Keys are computed once per member rather than inside the comparator. A member that is
        // itself a group is keyed by the line its selection resolves to, looked up in the unsorted
        // `groups`.
        for (const Proxy &proxy : group.all)
            keyed.append({computeProxyDelayState(delayMap, groups, proxy.name, selectedMap, testUrl), proxy});
        // Stable, so members with equal delay states keep the core's order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return DelayStateExt::compareTo(a.first, b.first) < 0; });
        group.all.clear();
        for (auto &entry : keyed)
            group.all.append(std::move(entry.second));
    }
    return sorted;
}

QList<Group> GroupSort::toGroups(const ComputeGroupsState &state)
{
    const QMap<QString, Json> &proxies = state.proxiesData.proxies;
    // Without proxy entries there are no groups, whatever the `all` list names.
    if (proxies.isEmpty())
        return {};
    const QStringList groupTypes = GroupTypeExtension::valueList();
    QList<Group> groups;
    for (const QString &name : state.proxiesData.all) {
        // A name missing from proxies yields an empty object, which the type test then skips.
        Json entry = proxies.value(name, Json::object());
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() ||
            !groupTypes.contains(entry["type"].get<QString>()))
            continue;
        Json members = Json::array();
        // Member names that are not strings or are not in proxies are dropped; a missing or
        // non-array `all` gives a group with no members.
        if (const auto all = entry.find("all"); all != entry.end() && all->is_array()) {
            for (const Json &member : *all) {
                if (!member.is_string())
                    continue;
                const auto found = proxies.constFind(member.get<QString>());
                if (found != proxies.cend())
                    members.push_back(*found);
            }
        }
        entry["all"] = std::move(members);
        groups.append(Group::fromJson(entry));
    }
    return computeSort(state.defaultTestUrl, state.delayMap, groups, state.selectedMap, state.sortType);
}
