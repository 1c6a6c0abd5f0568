#pragma once

// Helpers of the database tests: a database on a real file in a folder of its own, a second connection of the
// test's own to look at or tamper with the file, and waiting for tasks that may fail.

#include "database/database.h"
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"
#include "models/script.h"
#include "support/temp_folder.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

namespace database_test {
// What a task ended with: its value, or the text of its error.
template <class T>
struct Outcome
{
    std::optional<T> value;
    QString error;

    bool ok() const
    {
        return value.has_value();
    }
};

template <>
struct Outcome<void>
{
    bool succeeded = false;
    QString error;

    bool ok() const
    {
        return succeeded;
    }
};

template <class T>
QCoro::Task<Outcome<T>> settled(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.succeeded = true;
        } else {
            outcome.value = co_await task;
        }
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

// Runs the event loop until the task ends; never throws.
template <class T>
Outcome<T> wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(settled(std::move(task)));
}

// The task's value; throws when it failed, so that a test fails with the error's text.
template <class T>
T valueOf(QCoro::Task<T> task)
{
    Outcome<T> outcome = wait(std::move(task));
    if (!outcome.ok())
        throw std::runtime_error(outcome.error.toStdString());
    return *outcome.value;
}

// A folder with "database.sqlite" and a Database on it.
class DatabaseFixture
{
public:
    DatabaseFixture();
    ~DatabaseFixture();

    QString path() const;
    Database &database()
    {
        return *m_database;
    }

    // Drops the Database (finishing its thread) and makes a new one on the same file.
    void reopen();

private:
    TempFolder m_folder;
    std::unique_ptr<Database> m_database;
};

// A connection of the test's own to a database file, opened for each call: for looking at the file and for
// writing what another tool might have written.
namespace RawFile {
QList<QVariantList> rows(const QString &path, const QString &sql, const QVariantList &bindings = {});
// Runs the statements, each on its own; throws with SQLite's error.
void execute(const QString &path, const QStringList &statements);
qint64 userVersion(const QString &path);
// The names of the tables and indexes, in the order they were created.
QStringList schemaEntities(const QString &path);
} // namespace RawFile

// Test data.
Profile profile(qint64 id, const QString &label, std::optional<int> order = std::nullopt);
Rule rule(qint64 id, const QString &value);
ProfileRuleLink link(std::optional<qint64> profileId, qint64 ruleId, std::optional<RuleScene> scene);
QStringList labels(const QList<Profile> &profiles);
QList<qint64> profileIds(const QList<Profile> &profiles);
QList<std::optional<int>> orders(const QList<Profile> &profiles);
QList<qint64> ids(const QList<Rule> &rules);
} // namespace database_test
