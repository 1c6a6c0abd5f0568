#pragma once

// Heavy pure computations run on a worker thread so that the user-interface thread stays free: each task takes a
// copy of its input and hands back a copy of its result; a failure inside the worker reaches the caller as the
// error of the task. The real configuration has its own task (real_config_builder.h); long JSON texts are decoded
// by commonToJSON (common/json_decode.h).

#include "common/json.h"
#include "models/group.h"
#include "models/log.h"
#include "models/worker_inputs.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

// The sorted group list of the core's proxies; CoreController's groups builder.
QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state);

// The YAML text of a map or list, as the core reads it from "config.yaml".
QCoro::Task<QString> encodeYamlTask(Json value);

// The log export: the lines' text forms, oldest first, separated by one line feed and with none after the last.
QCoro::Task<QString> encodeLogsTask(QList<Log> logs);
QString encodeLogs(const QList<Log> &logs);

// The files of the profiles directory, of the providers root and of the scripts directory that belong to no live
// profile or script: every file whose base name is not the number of a live id. Folders are never listed into or
// returned.
QCoro::Task<QList<QString>> shakingProfileTask(QSet<qint64> profileIds, QSet<qint64> scriptIds);
QList<QString> scanDirectory(const QString &directory, const QSet<qint64> &ids);
