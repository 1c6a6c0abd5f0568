/*
 * Builds the SQL text a TableInfo implies: the CREATE TABLE statement, an upsert keyed on the
 * primary key, a bulk delete of the rows whose key is outside a kept set, and a plain SELECT.
 * Every identifier goes through quoteIdentifier, and every value goes into the statement's
 * bindings in the same order as its "?" placeholders. upsert calls validateIntegrity before it
 * builds anything, so a row that fails validation throws DatabaseError and yields no statement.
 */
#include "database/table_info.h"

#include "database/database_error.h"

#include <algorithm>

QString TableInfo::createStatement() const
{
    QStringList definitions;
    for (const ColumnInfo &column : columns) {
        // A column gives, for example, "label" TEXT NOT NULL, with any constraint written after
        // the NULL or NOT NULL word.
        QString definition = quoteIdentifier(column.name) + QLatin1Char(' ') + column.sqlType +
                             (column.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        if (!column.constraint.isEmpty())
            definition += QLatin1Char(' ') + column.constraint;
        definitions.append(definition);
    }
    // The key is declared once, as a table constraint after all column definitions, not inside its
    // column's own definition.
    definitions.append(QStringLiteral("PRIMARY KEY (%1)").arg(quoteIdentifier(primaryKey)));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoteIdentifier(name), definitions.join(QStringLiteral(", ")));
}

QStringList TableInfo::columnNames() const
{
    QStringList names;
    for (const ColumnInfo &column : columns)
        names.append(column.name);
    return names;
}

void TableInfo::validateIntegrity(const ColumnValues &row, bool isInserting) const
{
    QStringList missing;
    for (const ColumnInfo &column : columns) {
        const bool present =
            std::any_of(row.begin(), row.end(), [&](const ColumnValue &value) { return value.column == column.name; });
        // Only inserts collect missing columns; with isInserting false a partial row passes, as
        // long as it names known columns.
        if (isInserting && column.requiredForInsert && !present)
            missing.append(column.name);
    }
    // Unknown columns are checked before the missing list is reported, so a row that has both
    // faults reports the unknown column.
    for (const ColumnValue &value : row) {
        // "rowid" is SQLite's own row number, which every table without a declared integer key has.
        if (!columnNames().contains(value.column) && value.column != QLatin1String("rowid"))
            throw DatabaseError(QStringLiteral("Table %1 has no column %2").arg(name, value.column));
    }
    if (!missing.isEmpty())
        throw DatabaseError(
            QStringLiteral("Insert into %1 lacks the required %2").arg(name, missing.join(QStringLiteral(", "))));
}

SqlStatement TableInfo::upsert(const ColumnValues &row) const
{
    validateIntegrity(row, true);
    QStringList names;
    QStringList placeholders;
    QStringList updates;
    SqlStatement statement;
    for (const ColumnValue &value : row) {
        const QString column = quoteIdentifier(value.column);
        names.append(column);
        placeholders.append(QStringLiteral("?"));
        // Every named column except the key is overwritten from "excluded", the row the insert
        // would have written. Columns the row does not name keep their stored values. Example:
        // {id=3, label=x} gives INSERT INTO "profiles" ("id", "label") VALUES (?, ?) ON CONFLICT
        // ("id") DO UPDATE SET "label" = excluded."label".
        if (value.column != primaryKey)
            updates.append(QStringLiteral("%1 = excluded.%1").arg(column));
        statement.bindings.append(value.value);
    }
    // A row that names only the key has nothing to update, so an existing row with that key is
    // left as it is.
    const QString onConflict = updates.isEmpty()
                                   ? QStringLiteral("DO NOTHING")
                                   : QStringLiteral("DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    statement.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) %5")
                        .arg(quoteIdentifier(name), names.join(QStringLiteral(", ")),
                             placeholders.join(QStringLiteral(", ")), quoteIdentifier(primaryKey), onConflict);
    return statement;
}

SqlStatement TableInfo::deleteWhereKeyNotIn(const QVariantList &keys) const
{
    SqlStatement statement;
    statement.sql = QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(name));
    // With no keys there is no WHERE clause at all, so the statement empties the table.
    if (!keys.isEmpty()) {
        // Three keys give "id" NOT IN (?, ?, ?), and the keys are bound in list order.
        QStringList placeholders(keys.size(), QStringLiteral("?"));
        statement.sql += QStringLiteral(" WHERE %1 NOT IN (%2)")
                             .arg(quoteIdentifier(primaryKey), placeholders.join(QStringLiteral(", ")));
        statement.bindings = keys;
    }
    return statement;
}

QString TableInfo::selectAll(const QString &orderBy) const
{
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(name));
    // orderBy is appended as raw SQL, so the caller writes any quoting itself, for example "order"
    // for the column of that name.
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return sql;
}
