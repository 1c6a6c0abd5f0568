#pragma once

// Operations on the stored data as a whole: the export of the log list to a file the user chooses, the removal of
// files that belong to no profile or script, and the clearing of all data before an exit.
//
// Files are deleted by the application itself; the core is asked only for what the application could not delete
// (a file the core still holds open on Windows), so nothing survives a clearing when the core is down.

#include "models/log.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class ConfigSaver;
class Database;
class Preferences;
class ProviderContainer;

namespace DataManagement {
// Asks the core to delete a path; the empty text means deleted, any other text is the core's message.
using DeleteThroughCore = std::function<QCoro::Task<QString>(QString path)>;

// Writes the lines to a fresh scratch file and offers it through the save dialog under Utils::logFile; true when
// the user chose a destination, false when cancelled. No scratch file stays behind.
QCoro::Task<bool> exportLogs(QList<Log> logs);

// The files under the profiles directory (profile files and providers' folders) and the scripts directory that
// belong to no live profile or script.
QStringList orphanedFiles(const QString &profilesPath, const QString &providersPath, const QString &scriptsPath,
                          const QSet<qint64> &profileIds, const QSet<qint64> &scriptIds);
// Deletes the orphaned files; throws std::runtime_error with the first message of a deletion that failed, after
// trying them all.
QCoro::Task<void> shakingStore(QSet<qint64> profileIds, QSet<qint64> scriptIds, DeleteThroughCore deleteThroughCore);

// Deletes the path (a folder with its content); when the application cannot, the core is asked. The empty text
// when the path is gone, else why not.
QCoro::Task<QString> deletePath(QString path, DeleteThroughCore deleteThroughCore);

struct ClearAll
{
    Preferences &preferences;
    Database &database;
    // The application's data directory; emptied but kept.
    QString homeDir;
    // The single-instance lock of the running process, which must stay until it exits.
    QString lockFilePath;
    DeleteThroughCore deleteThroughCore;
    // The run's settings saver, whose pending save would write the settings back; may be null.
    ConfigSaver *saver = nullptr;
    // Starts the exit without waiting for it.
    std::function<void()> startExit;
    // Stops the system proxy, giving the operating system's setting back from the journal; may be empty.
    std::function<QCoro::Task<void>()> stopSystemProxy;
};

// Stops the system proxy first (the journal that gives the user's own setting back is one of the files), then
// removes every preference and protected-store entry of the application, closes and deletes the database, deletes
// every file of the data directory, then starts the exit. Throws, without exiting, when a file could not be
// deleted (the preferences are already cleared then).
QCoro::Task<void> clearAllData(ClearAll clear);

// The same operations in the running application, over its cells, preferences, database, paths and core.
// exportLogs of the container's log list.
QCoro::Task<bool> exportLogs(ProviderContainer &container);
// The files of no profile of the container and no stored script.
QCoro::Task<void> shakingStore(ProviderContainer &container);
// Clears all data of the application, then starts `startExit`.
QCoro::Task<void> handleClear(std::function<void()> startExit);
} // namespace DataManagement
