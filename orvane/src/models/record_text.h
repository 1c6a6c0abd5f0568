/*
 * Defines the generic text form. toText picks a printer at compile time from the value's category
 * and recurses into optionals, lists, sets and maps. recordText prints a record by walking its
 * field list, and fieldText lets a field codec's text() override the default. Set members are
 * sorted by detail::orderedMembers before joining, so the output does not depend on hash order.
 * The non-template printers live in record_text.cpp.
 */
#pragma once

// The text form of records and of the values they hold: "Type(field: value, ...)". Texts print unquoted, null as
// "null", enumerations as "Enum.value", integers in decimal, reals with at least one decimal digit ("1.0"),
// lists as "[a, b]", maps as "{k: v}", sets as "{a, b}" (members in ascending order), date-times as
// "2024-01-02 03:04:05.000Z", durations as "1:02:03.000000".

#include "models/record_field.h"
#include "models/record_traits.h"

#include <QStringList>

#include <tuple>

namespace rec {
QString realText(double value);
QString dateTimeText(const QDateTime &value);
QString durationText(Duration value);
QString jsonText(const Json &value);

namespace detail {
template <typename F, typename T>
QString fieldText(const F &field, const T &value)
{
    // A codec wins only when text() can be called with this value; otherwise the value's type
    // decides through toText.
    if constexpr (requires { field.codec.text(value); })
        return field.codec.text(value);
    else
        return toText(value);
}

template <Record R>
QString recordText(const R &record)
{
    static_assert(listsEveryMember<R>());
    QStringList parts;
    // The fold appends "name: value" for each field in the order recordFields lists them, reading
    // each value through the field's member pointer. The result looks like "Name(a: 1, b: x, c:
    // null)".
    std::apply(
        [&](const auto &...fields) {
            ((parts.append(QLatin1StringView(fields.name.data(), qsizetype(fields.name.size())) + QStringLiteral(": ") +
                           fieldText(fields, record.*fields.member))),
             ...);
        },
        R::recordFields());
    return QLatin1StringView(R::recordName.data(), qsizetype(R::recordName.size())) + QLatin1Char('(') +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <typename Range, typename Print>
QString joined(const Range &range, Print print)
{
    QStringList parts;
    for (const auto &element : range)
        parts.append(print(element));
    return parts.join(QStringLiteral(", "));
}
} // namespace detail

template <typename T>
QString toText(const T &value)
{
    // The branches are tried top to bottom. QString and Json are taken before the category tests,
    // and an empty optional prints "null".
    if constexpr (std::same_as<T, QString>)
        return value;
    else if constexpr (std::same_as<T, Json>)
        return jsonText(value);
    else if constexpr (Record<T>)
        return value.toString();
    else if constexpr (TableEnum<T>)
        return enumText(value);
    else if constexpr (Optional<T>)
        return value ? toText(*value) : QStringLiteral("null");
    else if constexpr (List<T>)
        return QLatin1Char('[') + detail::joined(value, [](const auto &e) { return toText(e); }) + QLatin1Char(']');
    else if constexpr (Set<T>)
        return QLatin1Char('{') +
               detail::joined(detail::orderedMembers(value), [](const auto &e) { return toText(e); }) +
               QLatin1Char('}');
    else if constexpr (Map<T>) {
        QStringList entries;
        // Entries follow QMap's ascending key order.
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry)
            entries.append(toText(entry.key()) + QStringLiteral(": ") + toText(entry.value()));
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    } else if constexpr (std::same_as<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (Integer<T>)
        return QString::number(value);
    else if constexpr (std::floating_point<T>)
        return realText(double(value));
    else if constexpr (std::same_as<T, QDateTime>)
        return dateTimeText(value);
    else if constexpr (std::same_as<T, Duration>)
        return durationText(value);
    else
        static_assert(sizeof(T) == 0, "this type has no text form; give the field a codec with text()");
}
} // namespace rec
