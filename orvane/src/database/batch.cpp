/*
 * Each statement is appended in order and its table name added to a set, so each table is listed
 * once.
 */
#include "database/batch.h"

void Batch::deleteWhereKeyNotIn(const TableInfo &table, const QVariantList &keys)
{
    add(table, table.deleteWhereKeyNotIn(keys));
}

void Batch::add(const TableInfo &table, SqlStatement statement)
{
    m_statements.append(std::move(statement));
    m_tables.insert(table.name);
}
