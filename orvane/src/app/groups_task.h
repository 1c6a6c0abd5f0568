#pragma once

// Turning the core's proxies into the sorted group list, on a worker thread with copies in and out.

#include "models/delay_state.h"
#include "models/group.h"
#include "models/worker_inputs.h"

#include <QCoroTask>
#include <QList>

// The groups of the core's list in its order (plain lines left out), each with its members in member order and
// sorted by the state's sort type. A failure inside the worker reaches the caller.
QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state);

// The members of every group in the order of `sortType`; the group order stays.
QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
                         const QMap<QString, QString> &selectedMap, ProxiesSortType sortType);
