#pragma once

// The four tables of the database: their declarations and the reading of a result row into its row class.
// `map` looks every column up under its name, or under "<prefix>.<name>" when a prefix is given (the aliases of
// a join), and throws DatabaseError for a missing column, a NULL in a NOT NULL column or a value it cannot decode.

#include "database/raw_rows.h"
#include "database/record_columns.h"
#include "database/sql_statement.h"
#include "database/table_info.h"
#include "models/profile.h"

#include <QList>
#include <QString>

// Each row holds one Profile, a field per column: the column list is the one place a field's column is written.
struct ProfilesTable
{
    static const QList<RecordColumn<Profile>> &columns();
    static const TableInfo &info();
    static Profile map(const SqlRow &row, const QString &tablePrefix = {});
};

struct ScriptsTable
{
    static const TableInfo &info();
    static RawScript map(const SqlRow &row, const QString &tablePrefix = {});
};

struct RulesTable
{
    static const TableInfo &info();
    static RawRule map(const SqlRow &row, const QString &tablePrefix = {});
};

struct ProfileRuleLinksTable
{
    static const TableInfo &info();
    static RawProfileRuleLink map(const SqlRow &row, const QString &tablePrefix = {});
};

// Reading single stored values out of a result row; each throws DatabaseError naming the column.
namespace SqlRowReader {
QVariant value(const SqlRow &row, const QString &tablePrefix, const QString &column);
qint64 integer(const SqlRow &row, const QString &tablePrefix, const QString &column);
std::optional<qint64> optionalInteger(const SqlRow &row, const QString &tablePrefix, const QString &column);
QString text(const SqlRow &row, const QString &tablePrefix, const QString &column);
std::optional<QString> optionalText(const SqlRow &row, const QString &tablePrefix, const QString &column);
} // namespace SqlRowReader
