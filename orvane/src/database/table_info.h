#pragma once

#include "database/column_values.h"
#include "database/sql_statement.h"

#include <QList>
#include <QString>
#include <QVariantList>

// One column of a table as it is declared.
struct ColumnInfo
{
    QString name;
    QString sqlType;
    bool nullable = false;
    // A further constraint written after NULL / NOT NULL ("CHECK (...)", "REFERENCES ..."); empty for none.
    QString constraint;
    // Whether an insert without this column is refused before it reaches SQLite.
    bool requiredForInsert = false;
};

// What a table class knows of its table: its SQL name, its columns in order and its primary key (always "id").
struct TableInfo
{
    QString name;
    QList<ColumnInfo> columns;
    QString primaryKey = QStringLiteral("id");

    // CREATE TABLE IF NOT EXISTS "<name>" (<column> <type> NULL|NOT NULL [constraint], ..., PRIMARY KEY ("id"))
    QString createStatement() const;
    QStringList columnNames() const;

    // Throws DatabaseError naming every column an insert requires and the row update lacks.
    void validateIntegrity(const ColumnValues &row, bool isInserting) const;

    // An insert of the row that, when a row with the same key exists, updates that row's columns instead.
    // Validates the row first.
    SqlStatement upsert(const ColumnValues &row) const;
    // Deletes every row whose key is not among `keys` (every row when `keys` is empty).
    SqlStatement deleteWhereKeyNotIn(const QVariantList &keys) const;
    // SELECT * with an optional ORDER BY clause.
    QString selectAll(const QString &orderBy = {}) const;
};
