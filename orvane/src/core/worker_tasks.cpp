#include "core/worker_tasks.h"

#include "common/app_path.h"
#include "core/group_sort.h"
#include "yaml/yaml_writer.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

// Each task starts its worker in a statement of its own before awaiting it: GCC 12 mishandles a capturing lambda
// that is a temporary of the awaited expression.

QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state)
{
    QFuture<QList<Group>> groups = QtConcurrent::run([state = std::move(state)] { return GroupSort::toGroups(state); });
    co_return co_await groups;
}

QCoro::Task<QString> encodeYamlTask(Json value)
{
    QFuture<QString> text = QtConcurrent::run([value = std::move(value)] { return yaml().encode(value); });
    co_return co_await text;
}

QString encodeLogs(const QList<Log> &logs)
{
    QStringList lines;
    lines.reserve(logs.size());
    for (const Log &log : logs)
        lines.append(log.toString());
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> encodeLogsTask(QList<Log> logs)
{
    QFuture<QString> text = QtConcurrent::run([logs = std::move(logs)] { return encodeLogs(logs); });
    co_return co_await text;
}

QList<QString> scanDirectory(const QString &directory, const QSet<qint64> &ids)
{
    QList<QString> orphans;
    const QDir dir(directory);
    if (!dir.exists())
        return orphans;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        bool isNumber = false;
        const qint64 id = entry.completeBaseName().toLongLong(&isNumber, 10);
        if (!isNumber || !ids.contains(id))
            orphans.append(entry.filePath());
    }
    return orphans;
}

QCoro::Task<QList<QString>> shakingProfileTask(QSet<qint64> profileIds, QSet<qint64> scriptIds)
{
    // The directories are resolved here, where the application's paths are set up, and handed to the worker.
    const QString profiles = appPath().profilesPath();
    const QString providers = appPath().getProvidersRootPath();
    const QString scripts = appPath().scriptsDirPath();
    QFuture<QList<QString>> orphans = QtConcurrent::run([=] {
        QList<QString> found = scanDirectory(profiles, profileIds);
        found += scanDirectory(providers, profileIds);
        found += scanDirectory(scripts, scriptIds);
        return found;
    });
    co_return co_await orphans;
}
