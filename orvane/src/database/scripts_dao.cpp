/*
 * Reads every script through one query that is shared by the one-time read and the watch, and
 * replaces the table's contents in a batch. The query selects all columns of scripts and maps each
 * row to a Script through its raw row.
 */
#include "database/scripts_dao.h"

#include "database/database.h"
#include "database/row_mapping.h"
#include "database/table_info_ext.h"
#include "database/tables.h"

ScriptsDao::ScriptsDao(Database &database) : m_database(database) {}

Query<QList<Script>> ScriptsDao::allQuery()
{
    const TableInfo &table = ScriptsTable::info();
    return {{table.selectAll(), {}}, {table.name}, [](const QList<SqlRow> &rows) {
                QList<Script> scripts;
                scripts.reserve(rows.size());
                for (const SqlRow &row : rows)
                    scripts.append(RawScriptExt::toScript(ScriptsTable::map(row)));
                return scripts;
            }};
}

QCoro::Task<QList<Script>> ScriptsDao::all()
{
    return m_database.read(allQuery());
}

QueryWatch ScriptsDao::watchAll(std::function<void(const QList<Script> &)> onData,
                                std::function<void(std::exception_ptr)> onError)
{
    return m_database.watch(allQuery(), std::move(onData), std::move(onError));
}

void ScriptsDao::setAllWithBatch(Batch &batch, const QList<Script> &scripts)
{
    QList<ScriptsCompanion> rows;
    QVariantList ids;
    for (const Script &script : scripts) {
        rows.append(ScriptsCompanionExt::toCompanion(script));
        // The ids tell setAll which rows to keep; stored scripts whose id is not in this list are
        // deleted.
        ids.append(QVariant::fromValue<qlonglong>(script.id));
    }
    TableInfoExt::setAll(batch, rows, ids);
}
