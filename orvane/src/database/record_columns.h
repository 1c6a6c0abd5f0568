#pragma once

// A table that stores a record one field per column: each column names the record's member, and the member's type
// decides how it is stored (StoredAs). The table's declaration, its row updates and the reading of its rows all
// follow the one column list, so a new field is a member of the record and a line in that list.

#include "database/converters.h"
#include "database/sql_statement.h"
#include "database/table_info.h"
#include "enum/enum_table.h"
#include "models/record_traits.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

// How a field of type T is stored: its SQL type, whether the column takes NULL, and the encoding both ways.
// `fromSql` reads the column `column` (under `tablePrefix`, as SqlRowReader does) and throws DatabaseError naming it.
template <typename T>
struct StoredAs;

#define ORVANE_STORED_AS(SqlType, Nullable, ...)                                                                       \
    template <>                                                                                                        \
    struct StoredAs<__VA_ARGS__>                                                                                       \
    {                                                                                                                  \
        static constexpr const char *sqlType = SqlType;                                                                \
        static constexpr bool nullable = Nullable;                                                                     \
        static QVariant toSql(const __VA_ARGS__ &value);                                                               \
        static __VA_ARGS__ fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column);              \
    };

ORVANE_STORED_AS("INTEGER", false, qint64)
ORVANE_STORED_AS("INTEGER", true, std::optional<qint64>)
ORVANE_STORED_AS("INTEGER", true, std::optional<int>)
ORVANE_STORED_AS("TEXT", false, QString)
ORVANE_STORED_AS("TEXT", true, std::optional<QString>)
// Whole seconds since the epoch (StoredTime).
ORVANE_STORED_AS("INTEGER", true, std::optional<QDateTime>)
// 0 and 1 (StoredBool).
ORVANE_STORED_AS("INTEGER", false, bool)
// Whole milliseconds, toward zero.
ORVANE_STORED_AS("INTEGER", false, rec::Duration)
ORVANE_STORED_AS("TEXT", false, QMap<QString, QString>)
ORVANE_STORED_AS("TEXT", false, QSet<QString>)
ORVANE_STORED_AS("TEXT", true, std::optional<SubscriptionInfo>)
#undef ORVANE_STORED_AS

namespace record_columns_detail {
// Runs a decoder and names the column in its error.
template <typename Decode>
auto decoded(const QString &column, Decode decode)
{
    try {
        return decode();
    } catch (const DatabaseError &error) {
        throw DatabaseError(QStringLiteral("Column %1: %2").arg(column, error.message()));
    }
}
} // namespace record_columns_detail

// An enumeration by the value's name.
template <TableEnum E>
struct StoredAs<E>
{
    static constexpr const char *sqlType = "TEXT";
    static constexpr bool nullable = false;
    static QVariant toSql(E value)
    {
        return StoredAs<QString>::toSql(EnumNameConverter<E>::toSql(value));
    }
    static E fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
    {
        const QString name = StoredAs<QString>::fromSql(row, tablePrefix, column);
        return record_columns_detail::decoded(column, [&] { return EnumNameConverter<E>::fromSql(name); });
    }
};

// Whether an insert without the column is refused before it reaches SQLite.
enum class InsertNeeds
{
    nothing,
    column,
};

// One column of a table that stores records of type R: its declaration, the name of the field it holds (as the
// record's field list names it), and the field's writing and reading.
template <typename R>
struct RecordColumn
{
    ColumnInfo info;
    std::string_view field;
    std::function<QVariant(const R &)> write;
    std::function<void(const SqlRow &, const QString &tablePrefix, R &)> read;
};

// The name the record's field list gives `member`; empty when the list leaves it out.
template <typename R, typename T>
std::string_view recordFieldName(T R::*member)
{
    std::string_view name;
    std::apply(
        [&](const auto &...fields) {
            (
                [&](const auto &field) {
                    if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::Value, T>) {
                        if (field.member == member)
                            name = field.name;
                    }
                }(fields),
                ...);
        },
        R::recordFields());
    return name;
}

// The column `name` holding `member`, stored as its type says; `constraint` follows NULL / NOT NULL.
template <typename R, typename T>
RecordColumn<R> recordColumn(const char *name, T R::*member, InsertNeeds insert = InsertNeeds::nothing,
                             const char *constraint = "")
{
    using Stored = StoredAs<T>;
    const QString column = QString::fromLatin1(name);
    return {ColumnInfo{column, QString::fromLatin1(Stored::sqlType), Stored::nullable, QString::fromLatin1(constraint),
                       insert == InsertNeeds::column},
            recordFieldName(member), [member](const R &record) { return Stored::toSql(record.*member); },
            [member, column](const SqlRow &row, const QString &tablePrefix, R &record) {
                record.*member = Stored::fromSql(row, tablePrefix, column);
            }};
}

// The table's declaration from its columns, in order.
template <typename R>
TableInfo recordTableInfo(const QString &name, const QList<RecordColumn<R>> &columns)
{
    TableInfo table{name, {}};
    for (const RecordColumn<R> &column : columns)
        table.columns.append(column.info);
    return table;
}

// Every column of `record`, encoded, in column order.
template <typename R>
ColumnValues recordColumnValues(const QList<RecordColumn<R>> &columns, const R &record)
{
    ColumnValues values;
    values.reserve(columns.size());
    for (const RecordColumn<R> &column : columns)
        values.append({column.info.name, column.write(record)});
    return values;
}

// The record of a result row; throws DatabaseError for a missing column, a NULL in a NOT NULL column or a value
// that cannot be decoded.
template <typename R>
R recordFromRow(const QList<RecordColumn<R>> &columns, const SqlRow &row, const QString &tablePrefix)
{
    R record;
    for (const RecordColumn<R> &column : columns)
        column.read(row, tablePrefix, record);
    return record;
}
