#pragma once

// What the line list, the line cards and the tray show of the core's groups: the groups that count for the
// outbound mode, the same filtered by a search text, the line really used behind a name, the names shown as
// chosen and selected, a line's description and delay, and the trigger of a group refresh. All derived and
// auto-disposed; a value equal to the previous one notifies nobody.

#include "models/view_state.h"
#include "models/vm.h"
#include "providers/family.h"
#include "providers/provider.h"

#include <QString>

#include <optional>
#include <tuple>

// The groups of the outbound mode, their members reduced to name and type: rule keeps the groups flagged not
// hidden except "GLOBAL", global keeps all, direct none. A change of a member's own selection alone notifies
// nobody.
extern const Provider<GroupsState> currentGroupsStateProvider;
// Keyed by a search text: the groups with members, each keeping the members whose name contains the text
// (ignoring case); groups left without members are dropped.
extern const ProviderFamily<GroupsState, QString> filterGroupsStateProvider;
// Keyed by a line or group name: the first member along the chain of selections that is not a group with a
// selection, with the test URL of the group that selected it.
extern const ProviderFamily<SelectedProxyState, QString> realSelectedProxyStateProvider;
// Keyed by a group name: the user's choice for that group in the current profile.
extern const ProviderFamily<std::optional<QString>, QString> getProxyNameProvider;
// Keyed by a group name: the member shown as selected; none when the core has no such group.
extern const ProviderFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;
// Keyed by a group member: "Selector(<line in use>)" for a member that is a group, else the member's type.
extern const ProviderFamily<QString, Proxy> getProxyDescProvider;
// Keyed by a test URL or none: the URL trimmed when not blank, else the settings' test URL, else "".
extern const ProviderFamily<QString, std::optional<QString>> realTestUrlProvider;
// Keyed by a name and a test URL or none: the delay shown for the line really used behind the name.
extern const ProviderFamily<std::optional<qint64>, std::tuple<QString, std::optional<QString>>> getDelayProvider;
// (the lines or dashboard page is shown, sort counter, sort type): the application-state manager refreshes the
// groups on each change.
extern const Provider<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider;
