#pragma once

// The settings document as start-up reads it from the preferences store. Stored data of an older version is brought
// to the current layout first (migration.h), and its result written back: profiles, scripts, rules and links into
// the database, the settings document into the store. A first start (nothing stored) stores every default. Later
// changes are written back by saveSettings.

#include "models/config.h"
#include "models/migration_data.h"

#include <QCoroTask>

#include <functional>
#include <stdexcept>

class Database;
class Preferences;

// Start-up cannot go on with what is stored; what() is the text the start-up error screen shows.
class StoredDataError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char damagedDataMessage[] = "Local data is damaged. A reset is required to fix this issue.";

// Reads (and after a migration or on a first start writes) the settings document, with `homeDir` the data
// directory of the migrated files. Throws StoredDataError when the stored data cannot be read; nothing is changed
// then. A preferences file that could not be opened at all gives the defaults (the start-up chain deals with it).
QCoro::Task<Config> readStoredSettings(Preferences &store, Database &database, const QString &homeDir);

// The write-back of a migration: the database and the settings document, both at once; the settings record read
// from the migrated document. Throws StoredDataError when the document cannot be read or saved.
QCoro::Task<Config> syncMigrationData(Preferences &store, Database &database, MigrationData data);

// Writes the settings document as it stands. When the file cannot be written it keeps the previous document, and
// the user is told what to do (free disk space, or make the data folder writable), with `retry` behind the error's
// retry action.
QCoro::Task<void> saveSettings(Preferences &store, Json document, std::function<void()> retry);
