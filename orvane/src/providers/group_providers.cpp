/*
 * Defines derived, auto-disposed cells over the core's groups, the outbound mode, the user's
 * choices and the delay data. Many read only a projection through select, so they recompute only
 * when that part changes, not on every change of the source cell. reducedGroups strips each
 * member's current selection before the groups are shown. Family cells receive their key as the
 * second argument, and several build on one another: the delay and description cells resolve a
 * name through realSelectedProxyStateProvider.
 */
#include "providers/group_providers.h"

#include "common/string_ext.h"
#include "core/group_sort.h"
#include "enum/enum_table.h"
#include "models/kelvo_config.h"
#include "providers/app_state_providers.h"
#include "providers/ref.h"
#include "providers/run_state_providers.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"
#include "services/probe_endpoints.h"

namespace {

const QString globalGroupName = QStringLiteral("GLOBAL");

// The group without what changes while lines are chosen and tested: members keep their name and type only.
Group reducedGroup(const Group &group)
{
    // Works on a copy, so the source groups keep each member's `now`.
    Group reduced = group;
    for (Proxy &member : reduced.all) {
        member.now.reset();
    }
    return reduced;
}

GroupsState reducedGroups(const QList<Group> &groups)
{
    GroupsState state;
    state.value.reserve(groups.size());
    for (const Group &group : groups)
        state.value.append(reducedGroup(group));
    return state;
}

bool shownInRuleMode(const Group &group)
{
    // hidden must be explicitly false: an unset value or true hides the group in rule mode, and
    // the group named GLOBAL is always hidden there.
    return group.hidden == std::optional<bool>(false) && group.name != globalGroupName;
}

bool isGroupType(const QString &type)
{
    // A type counts as a group type when enumFromName finds a GroupType of that name.
    return enumFromName<GroupType>(type).has_value();
}

} // namespace

const Provider<GroupsState> currentGroupsStateProvider{
    "currentGroupsStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        // Only the mode is selected from the config, so other config changes do not rerun this
        // cell.
        const Mode mode = ref.watch(select(patchKelvoConfigProvider, &KelvoConfig::mode));
        GroupsState groups = ref.watch(select(groupsProvider, &reducedGroups));
        switch (mode) {
        case Mode::rule:
            groups.value.removeIf([](const Group &group) { return !shownInRuleMode(group); });
            return groups;
        case Mode::global:
            return groups;
        case Mode::direct:
            // Direct mode falls through to an empty state.
            break;
        }
        return GroupsState{};
    }};

const ProviderFamily<GroupsState, QString> filterGroupsStateProvider{
    "filterGroupsStateProvider", Lifetime::autoDispose, [](Ref &ref, const QString &query) {
        GroupsState state = ref.watch(currentGroupsStateProvider);
        // An empty query keeps every member, but groups without members are still dropped below.
        if (!query.isEmpty()) {
            // Lowering both sides makes the match ignore case: the query "hk" keeps a member named
            // "HK-1".
            const QString needle = query.toLower();
            for (Group &group : state.value) {
                group.all.removeIf([&needle](const Proxy &member) { return !member.name.toLower().contains(needle); });
            }
        }
        state.value.removeIf([](const Group &group) { return group.all.isEmpty(); });
        return state;
    }};

const ProviderFamily<SelectedProxyState, QString> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", Lifetime::autoDispose, [](Ref &ref, const QString &name) {
        // Both sources are watched whole, so any change to any group or any choice reruns the
        // resolution.
        const QList<Group> groups = ref.watch(groupsProvider);
        const QMap<QString, QString> selectedMap = ref.watch(selectedMapProvider);
        return GroupSort::computeRealSelectedProxyState(name, groups, selectedMap);
    }};

const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider{
    "getProxyNameProvider", Lifetime::autoDispose, [](Ref &ref, const QString &groupName) {
        // Selecting just this group's entry means changes to other groups' choices do not rerun
        // dependants.
        return ref.watch(select(selectedMapProvider, [groupName](const QMap<QString, QString> &selectedMap) {
            const auto found = selectedMap.constFind(groupName);
            return found == selectedMap.cend() ? std::nullopt : std::optional<QString>(*found);
        }));
    }};

const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider{
    "getSelectedProxyNameProvider", Lifetime::autoDispose,
    [](Ref &ref, const QString &groupName) -> std::optional<QString> {
        // A missing choice is passed on as an empty string.
        const std::optional<QString> choice = ref.watch(getProxyNameProvider(groupName));
        // Only this group's value is selected, so changes to other groups do not rerun this cell.
        const std::optional<Group> group = ref.watch(select(groupsProvider, [groupName](const QList<Group> &groups) {
            return GroupsExt::getGroup(groups, groupName);
        }));
        if (!group)
            return std::nullopt;
        return GroupExt::getCurrentSelectedName(*group, choice.value_or(QString()));
    }};

const ProviderFamily<QString, Proxy> getProxyDescProvider{
    "getProxyDescProvider", Lifetime::autoDispose, [](Ref &ref, const Proxy &member) {
        // Members whose type is not a group type return without watching anything.
        if (!isGroupType(member.type))
            return member.type;
        const bool isGroup = ref.watch(select(groupsProvider, [name = member.name](const QList<Group> &groups) {
            return GroupsExt::getGroup(groups, name).has_value();
        }));
        // A member can have a group type and still have no group of that name in the list.
        if (!isGroup)
            return member.type;
        const QString line = ref.watch(realSelectedProxyStateProvider(member.name)).proxyName;
        // A member of type "Selector" whose resolved line is "HK-1" gives "Selector(HK-1)"; an
        // empty resolved name gives "Selector(*)".
        return member.type + QLatin1Char('(') + (line.isEmpty() ? QStringLiteral("*") : line) + QLatin1Char(')');
    }};

const ProviderFamily<QString, std::optional<QString>> realTestUrlProvider{
    "realTestUrlProvider", Lifetime::autoDispose, [](Ref &ref, const std::optional<QString> &url) {
        const QString setting = ref.watch(select(appSettingProvider, &AppSettingProps::testUrl));
        return delayTestUrlFor(StringNullExt::takeFirstValid(url, {setting}));
    }};

const ProviderFamily<std::optional<qint64>, std::tuple<QString, std::optional<QString>>> getDelayProvider{
    "getDelayProvider", Lifetime::autoDispose, [](Ref &ref, const std::tuple<QString, std::optional<QString>> &key) {
        const QString defaultUrl = ref.watch(realTestUrlProvider(std::get<1>(key)));
        const SelectedProxyState resolved = ref.watch(realSelectedProxyStateProvider(std::get<0>(key)));
        // The resolved group's own test URL wins over the default URL.
        const QString url = StringNullExt::takeFirstValid(resolved.testUrl, {defaultUrl});
        // The lookup is by URL, then by line name; a missing URL or name yields a
        // default-constructed value.
        return ref.watch(select(delayDataSourceProvider, [url, name = resolved.proxyName](const DelayMap &delays) {
            return delays.value(url).value(name);
        }));
    }};

const Provider<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", Lifetime::autoDispose, [](Ref &ref) {
        // Only a boolean is selected, so moving between other pages does not rerun this cell.
        const bool linesShown = ref.watch(select(currentPageLabelProvider, [](PageLabel label) {
            return label == PageLabel::proxies || label == PageLabel::dashboard;
        }));
        const int sortNum = ref.watch(sortNumProvider);
        const ProxiesSortType sortType = ref.watch(select(proxiesStyleSettingProvider, &ProxiesStyleProps::sortType));
        // The sort counter is included so that each increment yields a new value even when nothing
        // else changed.
        return VM3<bool, int, ProxiesSortType>{linesShown, sortNum, sortType};
    }};
