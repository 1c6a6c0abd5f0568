/*
 * Holds the non-template readers and writers used by record_json.h. Each reader checks the JSON
 * type and throws RecordReadError naming the expected kind and the offending value. Integers
 * saturate at the qint64 bounds, and date-times are reshaped into a form that QDateTime's ISO
 * parser accepts.
 */
#include "models/record_json.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace rec::detail {
void throwWrongType(const char *expected, const Json &json)
{
    throw RecordReadError(QStringLiteral("Expected %1 but found %2: %3")
                              .arg(QLatin1StringView(expected), QLatin1StringView(json.type_name()),
                                   QString::fromStdString(json.dump())));
}

QString jsonString(const Json &json)
{
    // get_ref throws on a non-string value, so callers check is_string first.
    const auto &utf8 = json.get_ref<const std::string &>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

qint64 readInteger(const Json &json)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    if (json.is_number_unsigned()) {
        const auto value = json.get<quint64>();
        // An unsigned value above qint64's maximum, such as 18446744073709551615, becomes
        // 9223372036854775807 instead of wrapping to a negative number.
        return value > quint64(max) ? max : qint64(value);
    }
    if (json.is_number_integer())
        return json.get<qint64>();
    if (!json.is_number_float())
        throwWrongType("a number", json);
    // Truncation goes toward zero: 2.9 reads as 2 and -2.9 as -2. NaN and the infinities stay
    // non-finite and fail on the next line.
    const double value = std::trunc(json.get<double>());
    if (!std::isfinite(value))
        throw RecordReadError(QStringLiteral("%1 has no integral value").arg(QString::fromStdString(json.dump())));
    // 2^63 is exactly representable; anything at or beyond it saturates
    if (value >= 9223372036854775808.0)
        return max;
    // The minimum is -2^63, which a double holds exactly, so the comparison is exact at the
    // boundary.
    if (value <= double(min))
        return min;
    return qint64(value);
}

double readReal(const Json &json)
{
    if (!json.is_number())
        throwWrongType("a number", json);
    return json.get<double>();
}

bool readBool(const Json &json)
{
    if (!json.is_boolean())
        throwWrongType("a boolean", json);
    return json.get<bool>();
}

QString readString(const Json &json)
{
    if (!json.is_string())
        throwWrongType("a text", json);
    return jsonString(json);
}

QDateTime readDateTime(const Json &json)
{
    QString text = readString(json);
    // Sub-millisecond digits are cut off, not rounded: "05.9999" stays in second 5.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    // A fraction longer than three digits is cut to three, so "12:00:05.123456" becomes
    // "12:00:05.123", which ISODateWithMs accepts.
    QString iso = QString(text).replace(fraction, QStringLiteral("\\1"));
    // A space between date and time at index 10 is replaced by the 'T' that the ISO parser needs.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime value = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!value.isValid())
        throw RecordReadError(QStringLiteral("Invalid date-time: %1").arg(text));
    // A time with an offset is a point in time, kept in UTC; a time without a zone stays local.
    return value.timeSpec() == Qt::LocalTime ? value : value.toUTC();
}

Json writeDateTime(const QDateTime &value)
{
    // a date-time never set reads back from null as the same invalid value
    if (!value.isValid())
        return nullptr;
    // A local time is written without a zone suffix so that it reads back as local time.
    if (value.timeSpec() == Qt::LocalTime)
        return value.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString();
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString();
}

QString missingKeyMessage(std::string_view recordName, std::string_view key)
{
    return QStringLiteral("%1: required key \"%2\" is missing")
        .arg(QString::fromLatin1(recordName.data(), qsizetype(recordName.size())),
             QString::fromUtf8(key.data(), qsizetype(key.size())));
}
} // namespace rec::detail
