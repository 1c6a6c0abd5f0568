/*
 * Whole-store operations, each in a form over explicit arguments and a form over the running
 * application that gathers those arguments and delegates. Orphans are found by reading an entry's
 * base name as a numeric id and checking it against the live ids. Every deletion goes through
 * deletePath, which deletes locally and asks the core only after a local failure. Clearing runs in
 * a fixed order: proxy stop, pending save dropped, preferences cleared, database closed, the data
 * directory emptied except the lock and preferences file, preferences cleared again, their file
 * deleted, and exit only when nothing remained.
 */
#include "app/data_management.h"

#include "app/app_controller.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/file_error.h"
#include "common/file_ext.h"
#include "common/picker.h"
#include "common/preferences.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "core/worker_tasks.h"
#include "database/database.h"
#include "database/scripts_dao.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <stdexcept>

namespace {

// The entries directly inside `path` whose base name is not among `liveIds`; `files` keeps only plain files.
QStringList unclaimedEntries(const QString &path, const QSet<qint64> &liveIds, QDir::Filters filters)
{
    // Hidden entries count, sorted by name.
    QStringList found;
    for (const QFileInfo &info : QDir(path).entryInfoList(filters | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        bool isId = false;
        const qint64 id = info.completeBaseName().toLongLong(&isId);
        // A base name that is no number is unclaimed too. Example: "12.yaml" reads 12 and stays
        // when 12 is live, while "12.tar.gz" gives "12.tar" and is listed.
        if (!isId || !liveIds.contains(id))
            found.append(info.absoluteFilePath());
    }
    return found;
}

DataManagement::DeleteThroughCore coreDelete()
{
    // Wraps the core controller's delete as the fallback every deletion in the running application
    // uses.
    return [](QString path) { return coreController().deleteFile(std::move(path)); };
}

} // namespace

namespace DataManagement {

QCoro::Task<bool> exportLogs(QList<Log> logs)
{
    const QString text = co_await encodeLogsTask(std::move(logs));
    // The scratch file is removed with this object, also when the copy fails.
    const std::unique_ptr<QTemporaryFile> scratch = appPath().createTempFile();
    const QByteArray bytes = text.toUtf8();
    // A short write or failed flush throws; the scratch file still goes with its owner.
    if (scratch->write(bytes) != bytes.size() || !scratch->flush())
        throw FileError(scratch->fileName(), scratch->errorString());
    // The complete content is on disk and the handle closed before the dialog copies the file by
    // name.
    scratch->close();
    const std::optional<QString> destination =
        co_await picker().saveFileWithPath(utils().logFile(), scratch->fileName());
    // Only the choice matters; the path itself is not used.
    co_return destination.has_value();
}

QStringList orphanedFiles(const QString &profilesPath, const QString &providersPath, const QString &scriptsPath,
                          const QSet<qint64> &profileIds, const QSet<qint64> &scriptIds)
{
    QStringList orphans = unclaimedEntries(profilesPath, profileIds, QDir::Files);
    // Providers are kept per profile id, as a file or a folder, so both kinds are checked.
    orphans += unclaimedEntries(providersPath, profileIds, QDir::Files | QDir::Dirs);
    orphans += unclaimedEntries(scriptsPath, scriptIds, QDir::Files);
    return orphans;
}

QCoro::Task<QString> deletePath(QString path, DeleteThroughCore deleteThroughCore)
{
    QString reason;
    try {
        // The local deletion comes first; only its FileError leads to the core, other exceptions
        // pass on.
        FileSystemEntityExt::safeDelete(path, true);
        co_return QString();
    } catch (const FileError &error) {
        reason = QString::fromUtf8(error.what());
    }
    if (!deleteThroughCore)
        co_return reason;
    const QString coreReply = co_await deleteThroughCore(path);
    // An empty reply counts only when the path is really gone; an empty reply with the path still
    // present gives back the local reason.
    if (coreReply.isEmpty() && !QFileInfo::exists(path))
        co_return QString();
    co_return coreReply.isEmpty() ? reason : coreReply;
}

QCoro::Task<void> shakingStore(QSet<qint64> profileIds, QSet<qint64> scriptIds, DeleteThroughCore deleteThroughCore)
{
    AppPath &paths = appPath();
    // The directory scan runs on a worker thread, with the id sets moved into it.
    const QStringList orphans =
        co_await QtConcurrent::run(orphanedFiles, paths.profilesPath(), paths.getProvidersRootPath(),
                                   paths.scriptsDirPath(), std::move(profileIds), std::move(scriptIds));
    QString firstFailure;
    for (const QString &path : orphans) {
        // Every orphan is tried; only the first message is kept for the throw.
        const QString failure = co_await deletePath(path, deleteThroughCore);
        if (!failure.isEmpty() && firstFailure.isEmpty())
            firstFailure = failure;
    }
    if (!firstFailure.isEmpty())
        throw std::runtime_error(firstFailure.toStdString());
}

QCoro::Task<void> clearAllData(ClearAll clear)
{
    // Awaited before any file goes, since the journal it reads is in the data directory.
    if (clear.stopSystemProxy)
        co_await clear.stopSystemProxy();
    // Also the save of the switch the stop turned off.
    if (clear.saver)
        clear.saver->discardPendingSave();
    // The preferences are cleared before the database closes, both before their files are deleted.
    co_await clear.preferences.clearPreferences();
    commonPrint().log(QStringLiteral("clear preferences"));
    co_await clear.database.closeAndWait();

    QStringList remaining;
    // Made absolute so they compare with the entries' absolute paths.
    const QString preferencesFile = QFileInfo(appPath().sharedPreferencesPath()).absoluteFilePath();
    const QString lockFile = QFileInfo(clear.lockFilePath).absoluteFilePath();
    for (const QFileInfo &entry :
         QDir(clear.homeDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = entry.absoluteFilePath();
        // The preferences file is kept until the second clearing below, so a save in between still
        // finds it.
        if (path == lockFile || path == preferencesFile)
            continue;
        const QString failure = co_await deletePath(path, clear.deleteThroughCore);
        if (!failure.isEmpty()) {
            commonPrint().log(QStringLiteral("clear: %1 stays: %2").arg(path, failure), LogLevel::warning);
            remaining.append(path);
        }
    }
    // Again, for a save that ran meanwhile; then the emptied file itself goes.
    co_await clear.preferences.clearPreferences();
    // No core fallback for the preferences file.
    const QString preferencesFailure = co_await deletePath(preferencesFile, DeleteThroughCore());
    if (!preferencesFailure.isEmpty())
        remaining.append(preferencesFile);
    // The exit never starts after a failure; the application keeps running with cleared
    // preferences.
    if (!remaining.isEmpty())
        throw FileError(remaining.join(QStringLiteral(", ")), QStringLiteral("Cannot delete"));
    clear.startExit();
}

QCoro::Task<bool> exportLogs(ProviderContainer &container)
{
    const std::vector<Log> lines = container.read(logsProvider).list();
    QList<Log> logs(lines.begin(), lines.end());
    co_return co_await exportLogs(std::move(logs));
}

QCoro::Task<void> shakingStore(ProviderContainer &container)
{
    QSet<qint64> profileIds;
    // Profile ids come from the profiles cell, script ids from the database.
    for (const Profile &profile : container.read(profilesProvider))
        profileIds.insert(profile.id);
    QSet<qint64> scriptIds;
    const QList<Script> scripts = co_await database().scriptsDao().all();
    for (const Script &script : scripts)
        scriptIds.insert(script.id);
    co_await shakingStore(std::move(profileIds), std::move(scriptIds), coreDelete());
}

QCoro::Task<void> handleClear(std::function<void()> startExit)
{
    // Built apart from the co_await: this compiler mishandles temporaries in its operands.
    ClearAll clear{.preferences = preferences(),
                   .database = database(),
                   .homeDir = appPath().homeDirPath(),
                   .lockFilePath = appPath().lockFilePath(),
                   .deleteThroughCore = coreDelete(),
                   .saver = appController().configSaver(),
                   .startExit = std::move(startExit),
                   .stopSystemProxy = [] { return systemControllerExt().clearSystemProxyBeforeExit(); }};
    // Awaited only after the struct is built.
    co_await clearAllData(std::move(clear));
}

} // namespace DataManagement
