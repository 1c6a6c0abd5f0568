/*
 * Builds the profiles queries and batches on top of Database. allQuery serves both the one-time
 * read and the watch, and the writes fill a Batch that Database::write commits as one transaction.
 */
#include "database/profiles_dao.h"

#include "database/database.h"
#include "database/row_mapping.h"
#include "database/table_info_ext.h"
#include "database/tables.h"

ProfilesDao::ProfilesDao(Database &database) : m_database(database) {}

Query<QList<Profile>> ProfilesDao::allQuery()
{
    const TableInfo &table = ProfilesTable::info();
    // NULLS LAST written so that any SQLite understands it: (x IS NULL) is 0 before 1.
    const QString order = QStringLiteral("(\"order\" IS NULL), \"order\", \"id\"");
    // The table name is the query's only watched table, so any committed write to profiles runs a
    // watch of this query again.
    return {{table.selectAll(order), {}}, {table.name}, [](const QList<SqlRow> &rows) {
                QList<Profile> profiles;
                profiles.reserve(rows.size());
                for (const SqlRow &row : rows)
                    profiles.append(ProfilesTable::map(row));
                return profiles;
            }};
}

QCoro::Task<QList<Profile>> ProfilesDao::all()
{
    return m_database.read(allQuery());
}

QueryWatch ProfilesDao::watchAll(std::function<void(const QList<Profile> &)> onData,
                                 std::function<void(std::exception_ptr)> onError)
{
    return m_database.watch(allQuery(), std::move(onData), std::move(onError));
}

QCoro::Task<void> ProfilesDao::setAll(QList<Profile> profiles)
{
    Batch batch;
    setAllWithBatch(batch, profiles);
    co_await m_database.write(std::move(batch));
}

void ProfilesDao::setAllWithBatch(Batch &batch, const QList<Profile> &profiles)
{
    QList<ProfilesCompanion> rows;
    QVariantList ids;
    for (int position = 0; position < profiles.size(); ++position) {
        // The list position becomes the order: for [profile 7, profile 3], profile 7 gets 0 and
        // profile 3 gets 1.
        rows.append(ProfilesCompanionExt::toCompanion(profiles[position], position));
        ids.append(QVariant::fromValue<qlonglong>(profiles[position].id));
    }
    // The ids of the given profiles go along with their rows, as a list of qlonglong values.
    TableInfoExt::setAll(batch, rows, ids);
}

void ProfilesDao::putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &rows)
{
    // Each row writes only the columns it holds; rows not in the list stay.
    for (const ProfilesCompanion &row : rows)
        batch.upsert(row);
}
