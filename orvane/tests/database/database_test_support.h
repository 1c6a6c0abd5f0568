#pragma once

// Helpers of the database tests: a database on a real file in a folder of its own, and a second connection of the
// test's own to look at or tamper with the file.

#include "database/companions.h"
#include "database/database.h"
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"
#include "models/script.h"
#include "support/temp_folder.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace database_test {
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
// The profile's full row update (ProfilesCompanionExt::toCompanion) without `column`.
ProfilesCompanion profileRowWithout(const Profile &profile, const QString &column);
} // namespace database_test
