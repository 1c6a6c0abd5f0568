#pragma once

#include "database/sql_statement.h"
#include "database/table_info.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

// Write statements collected first and then run, in the order added, inside one transaction of their own
// (Database::write): all of them take effect or none. After the commit every watched query that reads one of the
// written tables runs again.
class Batch
{
public:
    // Adds an upsert of the row update into its table. Throws DatabaseError, and adds nothing, when the row lacks
    // a column that an insert requires.
    template <class Companion>
    void upsert(const Companion &row)
    {
        add(Companion::table(), Companion::table().upsert(row.columns()));
    }

    // Adds a delete of every row whose key is not among `keys`; an empty list empties the table.
    void deleteWhereKeyNotIn(const TableInfo &table, const QVariantList &keys);

    const QList<SqlStatement> &statements() const
    {
        return m_statements;
    }
    const QSet<QString> &tables() const
    {
        return m_tables;
    }
    bool isEmpty() const
    {
        return m_statements.isEmpty();
    }

private:
    void add(const TableInfo &table, SqlStatement statement);

    QList<SqlStatement> m_statements;
    QSet<QString> m_tables;
};
