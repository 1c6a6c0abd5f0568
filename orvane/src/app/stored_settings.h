#pragma once

// The settings document as start-up reads it from the preferences store. A first start (nothing stored) gives every
// default and stores it with the current data version. Stored data of an older version is not converted by this
// build: start-up stops with a clear message instead of guessing.

#include "models/config.h"

#include <QCoroTask>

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

// Reads (and on a first start writes) the settings document. Throws StoredDataError; nothing is written then.
QCoro::Task<Config> readStoredSettings(Preferences &store, Database &database);
