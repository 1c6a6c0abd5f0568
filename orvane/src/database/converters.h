#pragma once

// How values that SQLite has no type for are stored: times as whole seconds, yes/no as 0 and 1, enumerations by
// name, and maps, sets and quotas as compact JSON texts. The same encoding serves every write and read path;
// a stored value that cannot be decoded throws DatabaseError.

#include "database/database_error.h"
#include "enum/enum_table.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace StoredTime {
// Whole seconds since the epoch; the fraction of a second is dropped (toward zero).
qint64 toSql(const QDateTime &time);
// The local time at that second.
QDateTime fromSql(qint64 seconds);
// The time as it reads back after being stored: whole seconds, local time. Setting a time through this keeps a
// round trip through the database from looking like a change.
QDateTime truncated(const QDateTime &time);
std::optional<QDateTime> truncated(const std::optional<QDateTime> &time);
} // namespace StoredTime

namespace StoredBool {
qint64 toSql(bool value);
// 0 is false; any other value, as another tool may have stored, is true.
bool fromSql(qint64 value);
} // namespace StoredBool

// An enumeration column holding the value's name ("standard", "added").
template <TableEnum E>
struct EnumNameConverter
{
    static QString toSql(E value)
    {
        return enumName(value);
    }

    static E fromSql(const QString &name)
    {
        if (const std::optional<E> value = enumFromName<E>(name))
            return *value;
        throw DatabaseError(QStringLiteral("Stored value \"%1\" is no %2").arg(name, enumTypeName<E>()));
    }
};

// A map from text to text as a JSON object, entries in the map's order, each value a JSON string.
namespace StringMapConverter {
QString toSql(const QMap<QString, QString> &map);
QMap<QString, QString> fromSql(const QString &text);
} // namespace StringMapConverter

// A set of texts as a JSON array of strings (sorted, so the stored text does not depend on hashing). Reading
// collapses repeated elements.
namespace StringSetConverter {
QString toSql(const QSet<QString> &set);
QSet<QString> fromSql(const QString &text);
} // namespace StringSetConverter

// A quota as the JSON object {"upload":..,"download":..,"total":..,"expire":..}; none is NULL. Reading takes a
// missing or null member as 0 and cuts a fractional number to an integer.
namespace SubscriptionInfoConverter {
std::optional<QString> toSql(const std::optional<SubscriptionInfo> &info);
std::optional<SubscriptionInfo> fromSql(const std::optional<QString> &text);
} // namespace SubscriptionInfoConverter
