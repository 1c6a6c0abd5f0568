/*
 * Implements the column encodings declared by StoredAs. Each toSql turns a field into the QVariant
 * bound in SQL, and each fromSql reads the named column through SqlRowReader. An absent optional
 * becomes a null QVariant, which binds as SQL NULL. Times go through StoredTime and booleans
 * through StoredBool, while durations are stored as milliseconds. Maps, sets and subscription info
 * are stored as text and decoded inside decoded, so a parse failure's DatabaseError names the
 * column.
 */
#include "database/record_columns.h"

#include "database/tables.h"

#include <chrono>

using record_columns_detail::decoded;
using namespace SqlRowReader;

namespace {
// Every integer is bound as qlonglong, so int fields are widened to 64 bits before binding.
QVariant sqlInteger(qint64 value)
{
    return QVariant::fromValue<qlonglong>(value);
}

// An empty optional gives an invalid QVariant, which binds as NULL; a present value goes through
// encode.
template <typename T, typename Encode>
QVariant sqlOptional(const std::optional<T> &value, Encode encode)
{
    return value ? encode(*value) : QVariant();
}
} // namespace

QVariant StoredAs<qint64>::toSql(const qint64 &value)
{
    return sqlInteger(value);
}

qint64 StoredAs<qint64>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    return integer(row, tablePrefix, column);
}

QVariant StoredAs<std::optional<qint64>>::toSql(const std::optional<qint64> &value)
{
    return sqlOptional(value, sqlInteger);
}

std::optional<qint64> StoredAs<std::optional<qint64>>::fromSql(const SqlRow &row, const QString &tablePrefix,
                                                               const QString &column)
{
    return optionalInteger(row, tablePrefix, column);
}

QVariant StoredAs<std::optional<int>>::toSql(const std::optional<int> &value)
{
    return sqlOptional(value, sqlInteger);
}

std::optional<int> StoredAs<std::optional<int>>::fromSql(const SqlRow &row, const QString &tablePrefix,
                                                         const QString &column)
{
    // The column is read as a 64-bit integer and then narrowed to int; NULL stays nullopt.
    const std::optional<qint64> stored = optionalInteger(row, tablePrefix, column);
    return stored ? std::optional<int>(int(*stored)) : std::nullopt;
}

QVariant StoredAs<QString>::toSql(const QString &value)
{
    return value;
}

QString StoredAs<QString>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    return text(row, tablePrefix, column);
}

QVariant StoredAs<std::optional<QString>>::toSql(const std::optional<QString> &value)
{
    return sqlOptional(value, [](const QString &text) { return QVariant(text); });
}

std::optional<QString> StoredAs<std::optional<QString>>::fromSql(const SqlRow &row, const QString &tablePrefix,
                                                                 const QString &column)
{
    return optionalText(row, tablePrefix, column);
}

QVariant StoredAs<std::optional<QDateTime>>::toSql(const std::optional<QDateTime> &value)
{
    // An invalid time is written as NULL, the same as a missing one, so it reads back as nullopt.
    return value && value->isValid() ? sqlInteger(StoredTime::toSql(*value)) : QVariant();
}

std::optional<QDateTime> StoredAs<std::optional<QDateTime>>::fromSql(const SqlRow &row, const QString &tablePrefix,
                                                                     const QString &column)
{
    // The column holds seconds (see StoredTime); NULL maps to nullopt, and any other value maps to
    // a time.
    const std::optional<qint64> seconds = optionalInteger(row, tablePrefix, column);
    return seconds ? std::optional<QDateTime>(StoredTime::fromSql(*seconds)) : std::nullopt;
}

QVariant StoredAs<bool>::toSql(const bool &value)
{
    return sqlInteger(StoredBool::toSql(value));
}

bool StoredAs<bool>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    return StoredBool::fromSql(integer(row, tablePrefix, column));
}

QVariant StoredAs<rec::Duration>::toSql(const rec::Duration &value)
{
    // duration_cast truncates toward zero, so a duration of 1.9 ms is stored as 1 and one of -1.9
    // ms as -1.
    return sqlInteger(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(value).count()));
}

rec::Duration StoredAs<rec::Duration>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    // The value is read back as whole milliseconds; the sub-millisecond part dropped on write does
    // not return.
    return std::chrono::milliseconds(integer(row, tablePrefix, column));
}

QVariant StoredAs<QMap<QString, QString>>::toSql(const QMap<QString, QString> &value)
{
    return StringMapConverter::toSql(value);
}

QMap<QString, QString> StoredAs<QMap<QString, QString>>::fromSql(const SqlRow &row, const QString &tablePrefix,
                                                                 const QString &column)
{
    // The text read and the parse both run inside decoded, so a missing column or a bad encoding
    // throws with "Column <name>: " in front of the message.
    return decoded(column, [&] { return StringMapConverter::fromSql(text(row, tablePrefix, column)); });
}

QVariant StoredAs<QSet<QString>>::toSql(const QSet<QString> &value)
{
    return StringSetConverter::toSql(value);
}

QSet<QString> StoredAs<QSet<QString>>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    return decoded(column, [&] { return StringSetConverter::fromSql(text(row, tablePrefix, column)); });
}

QVariant StoredAs<std::optional<SubscriptionInfo>>::toSql(const std::optional<SubscriptionInfo> &value)
{
    // The converter yields optional text; nullopt becomes NULL, so a missing SubscriptionInfo is
    // stored as NULL.
    return sqlOptional(SubscriptionInfoConverter::toSql(value), [](const QString &text) { return QVariant(text); });
}

std::optional<SubscriptionInfo>
StoredAs<std::optional<SubscriptionInfo>>::fromSql(const SqlRow &row, const QString &tablePrefix, const QString &column)
{
    // optionalText lets NULL through to the converter, and both the read and the conversion are
    // wrapped so their errors name the column.
    return decoded(column, [&] { return SubscriptionInfoConverter::fromSql(optionalText(row, tablePrefix, column)); });
}
