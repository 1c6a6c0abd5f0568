/*
 * Encodes the values SQLite has no type for into integers or text and decodes them again, turning
 * any stored value that cannot be decoded into DatabaseError. Maps, sets and quotas go through a
 * Json value: writes end in compactText, and reads start with parseStored, then check the value's
 * shape, then take each member. Times keep whole seconds, and truncated gives the value a round
 * trip would return.
 */
#include "database/converters.h"

#include "common/json.h"
#include "models/record_read_error.h"

#include <algorithm>

namespace {
// Compact, standard escapes, characters outside ASCII as they are.
QString compactText(const Json &json)
{
    // An indent of -1 writes no whitespace. The replace handler puts U+FFFD where a string holds
    // invalid UTF-8, so encoding does not throw for it.
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// `what` names the kind in the message, e.g. "Stored map is not JSON: ..."; the parser's exception
// never leaves this file as anything but DatabaseError.
Json parseStored(const QString &text, const char *what)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::parse_error &error) {
        throw DatabaseError(
            QStringLiteral("Stored %1 is not JSON: %2").arg(QLatin1String(what), QString::fromUtf8(error.what())));
    }
}

QString jsonText(const Json &json)
{
    // Callers check is_string before calling, so only JSON strings reach this conversion.
    return json.get<QString>();
}
} // namespace

namespace StoredTime {
qint64 toSql(const QDateTime &time)
{
    // Integer division truncates toward zero: 1500 ms gives 1, and -1500 ms gives -1, not -2.
    return time.toMSecsSinceEpoch() / 1000;
}

QDateTime fromSql(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

QDateTime truncated(const QDateTime &time)
{
    // An invalid time is returned unchanged rather than converted; 12:00:05.900 becomes 12:00:05
    // in local time.
    return time.isValid() ? fromSql(toSql(time)) : time;
}

std::optional<QDateTime> truncated(const std::optional<QDateTime> &time)
{
    if (!time)
        return std::nullopt;
    return truncated(*time);
}
} // namespace StoredTime

namespace StoredBool {
qint64 toSql(bool value)
{
    return value ? 1 : 0;
}

bool fromSql(qint64 value)
{
    return value != 0;
}
} // namespace StoredBool

namespace StringMapConverter {
QString toSql(const QMap<QString, QString> &map)
{
    Json object = Json::object();
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
        object[entry.key().toStdString()] = entry.value();
    return compactText(object);
}

QMap<QString, QString> fromSql(const QString &text)
{
    const Json json = parseStored(text, "map");
    // A parsed array or number is rejected here, before any member is read.
    if (!json.is_object())
        throw DatabaseError(QStringLiteral("Stored map is not a JSON object: %1").arg(text));
    QMap<QString, QString> map;
    for (const auto &[key, value] : json.items()) {
        if (!value.is_string())
            throw DatabaseError(QStringLiteral("Stored map has a value that is not a string: %1").arg(text));
        map.insert(QString::fromStdString(key), jsonText(value));
    }
    return map;
}
} // namespace StringMapConverter

namespace StringSetConverter {
QString toSql(const QSet<QString> &set)
{
    QList<QString> members(set.cbegin(), set.cend());
    // Sorting makes equal sets give equal text: {"b","a"} is stored as ["a","b"], whatever order
    // the hash gives.
    std::sort(members.begin(), members.end());
    Json array = Json::array();
    for (const QString &member : members)
        array.push_back(member);
    return compactText(array);
}

QSet<QString> fromSql(const QString &text)
{
    const Json json = parseStored(text, "set");
    if (!json.is_array())
        throw DatabaseError(QStringLiteral("Stored set is not a JSON array: %1").arg(text));
    QSet<QString> set;
    for (const Json &member : json) {
        if (!member.is_string())
            throw DatabaseError(QStringLiteral("Stored set has a member that is not a string: %1").arg(text));
        // Repeated members collapse: ["a","a"] reads back as {"a"}.
        set.insert(jsonText(member));
    }
    return set;
}
} // namespace StringSetConverter

namespace SubscriptionInfoConverter {
std::optional<QString> toSql(const std::optional<SubscriptionInfo> &info)
{
    if (!info)
        return std::nullopt;
    // No quota returns nullopt, which the column stores as NULL.
    return compactText(info->toJson());
}

std::optional<SubscriptionInfo> fromSql(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const Json json = parseStored(*text, "quota");
    if (!json.is_object())
        throw DatabaseError(QStringLiteral("Stored quota is not a JSON object: %1").arg(*text));
    try {
        // A quota that parses as an object but fails SubscriptionInfo's own reading is reported as
        // a DatabaseError too.
        return SubscriptionInfo::fromJson(json);
    } catch (const RecordReadError &error) {
        throw DatabaseError(QStringLiteral("Stored quota cannot be read: %1").arg(QString::fromUtf8(error.what())));
    }
}
} // namespace SubscriptionInfoConverter
