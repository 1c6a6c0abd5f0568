#pragma once

// The group list shown on the proxies page: the core's proxies turned into groups, each group's lines ordered by
// the chosen sort, and the resolution of a line through the groups' selections to the line really in use.

#include "models/delay_state.h"
#include "models/group.h"
#include "models/view_state.h"
#include "models/worker_inputs.h"

#include <QList>
#include <QMap>
#include <QString>

namespace GroupSort {
// The groups of the core's proxies in the core's order, their members sorted by the state's sort type.
QList<Group> toGroups(const ComputeGroupsState &state);

QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                         const QMap<QString, QString> &selectedMap, ProxiesSortType sortType);

// The delay of a line, or of the line a group currently uses, under that group's own test URL when it has one.
DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups, const QString &proxyName,
                                  const QMap<QString, QString> &selectedMap, const QString &testUrl);

// Follows a group's selection into the next group until a plain line. Selections stored by the user and members
// chosen by the core can lead back to a group already passed; the resolution then stops at that group.
SelectedProxyState computeRealSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                                 const QMap<QString, QString> &selectedMap);
} // namespace GroupSort
