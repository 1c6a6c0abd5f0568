/*
 * Sets up the database tests: a Database on "database.sqlite" inside a temporary folder, a
 * separate QSQLITE connection for reading or altering that file directly, and small builders and
 * projections for profiles, rules and links. Each RawFile call opens a connection under a new
 * name, runs its work, closes it and removes the name, so no connection outlives the call.
 * `reopen` destroys the current Database before building the next one on the same path.
 */
#include "database_test_support.h"

#include "database/row_mapping.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <chrono>

namespace database_test {
DatabaseFixture::DatabaseFixture()
{
    // The constructor goes through `reopen`, so the first Database and every later one are built
    // the same way.
    reopen();
}

DatabaseFixture::~DatabaseFixture() = default;

QString DatabaseFixture::path() const
{
    return m_folder.filePath(QStringLiteral("database.sqlite"));
}

void DatabaseFixture::reopen()
{
    // Resetting first destroys the old Database before the new one is built, so the two never
    // exist together on the same file.
    m_database.reset();
    const QString file = path();
    // The lambda holds its own copy of the path, so the Database can ask for the path after this
    // call has returned.
    m_database = std::make_unique<Database>([file] { return file; });
}

namespace RawFile {
namespace {
QString nextName()
{
    // Atomic, process-wide counter giving "test-inspection-1", "test-inspection-2", and so on, so
    // two connections never share a QSqlDatabase name.
    static std::atomic<int> counter{0};
    return QStringLiteral("test-inspection-%1").arg(++counter);
}

// Runs `work` on a fresh connection to the file and removes the connection afterwards.
template <class Work>
auto withConnection(const QString &path, Work work)
{
    const QString name = nextName();
    // Declared before `connection`, so it is destroyed after it: the QSqlDatabase handle is
    // released before its name is removed. The name is removed even when opening or `work` throws.
    struct Remove
    {
        QString name;
        ~Remove()
        {
            QSqlDatabase::removeDatabase(name);
        }
    } remove{name};
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    connection.setDatabaseName(path);
    if (!connection.open())
        throw std::runtime_error(connection.lastError().text().toStdString());
    // `work` must return a value, since it is stored in `auto result`.
    auto result = work(connection);
    connection.close();
    return result;
}
} // namespace

QList<QVariantList> rows(const QString &path, const QString &sql, const QVariantList &bindings)
{
    return withConnection(path, [&](QSqlDatabase &connection) {
        QList<QVariantList> result;
        QSqlQuery query(connection);
        query.prepare(sql);
        // Values are bound by position, in the order they are given.
        for (const QVariant &value : bindings)
            query.addBindValue(value);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        while (query.next()) {
            QVariantList row;
            // Every column of the current record becomes one QVariant of the row.
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            result.append(row);
        }
        return result;
    });
}

void execute(const QString &path, const QStringList &statements)
{
    withConnection(path, [&](QSqlDatabase &connection) {
        for (const QString &statement : statements) {
            QSqlQuery query(connection);
            if (!query.exec(statement))
                throw std::runtime_error(query.lastError().text().toStdString());
        }
        // Returns a dummy value only because `withConnection` stores the lambda's result.
        return true;
    });
}

qint64 userVersion(const QString &path)
{
    return rows(path, QStringLiteral("PRAGMA user_version")).first().first().toLongLong();
}

QStringList schemaEntities(const QString &path)
{
    QStringList names;
    // Ordering by rowid lists the entries of sqlite_master in the order they were created.
    for (const QVariantList &row : rows(path, QStringLiteral("SELECT name FROM sqlite_master ORDER BY rowid")))
        names.append(row.first().toString());
    return names;
}
} // namespace RawFile

Profile profile(qint64 id, const QString &label, std::optional<int> order)
{
    Profile result;
    result.id = id;
    result.label = label;
    // The url ends in the id, so profiles with different ids have different urls.
    result.url = QStringLiteral("https://subscriptions.example/%1").arg(id);
    result.autoUpdateDuration = std::chrono::hours(24);
    result.order = order;
    return result;
}

Rule rule(qint64 id, const QString &value)
{
    return Rule{id, value, std::nullopt};
}

ProfileRuleLink link(std::optional<qint64> profileId, qint64 ruleId, std::optional<RuleScene> scene)
{
    return ProfileRuleLink{profileId, ruleId, scene, std::nullopt};
}

QStringList labels(const QList<Profile> &profiles)
{
    QStringList result;
    for (const Profile &profile : profiles)
        result.append(profile.label);
    return result;
}

QList<qint64> profileIds(const QList<Profile> &profiles)
{
    QList<qint64> result;
    for (const Profile &profile : profiles)
        result.append(profile.id);
    return result;
}

QList<std::optional<int>> orders(const QList<Profile> &profiles)
{
    QList<std::optional<int>> result;
    for (const Profile &profile : profiles)
        result.append(profile.order);
    return result;
}

QList<qint64> ids(const QList<Rule> &rules)
{
    QList<qint64> result;
    for (const Rule &rule : rules)
        result.append(rule.id);
    return result;
}

ProfilesCompanion profileRowWithout(const Profile &profile, const QString &column)
{
    ProfilesCompanion row = ProfilesCompanionExt::toCompanion(profile);
    // Drops every value for `column` from the full row, giving an insert that the Batch check or
    // SQLite's NOT NULL constraint must refuse.
    row.values.removeIf([&](const ColumnValue &value) { return value.column == column; });
    return row;
}
} // namespace database_test
