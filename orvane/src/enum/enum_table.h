#pragma once

// One table per enumeration: every value with its name and its wire value (the text or number under which
// documents, the database and the core link store or send it). The text form, the JSON reader and writer and
// the name lookups all go through this one table.
//
// Declaring an enumeration whose wire texts are the value names:
//
//     ORVANE_ENUM(Mode, rule, global, direct)
//
// Declaring one whose wire values differ from the names: declare the enum class, then its table and the
// `enumTable` accessor that argument-dependent lookup finds:
//
//     enum class DnsMode { normal, fakeIp, redirHost, hosts };
//     inline constexpr EnumTable<DnsMode, 4> DnsModeTable{"DnsMode", {{{DnsMode::normal, "normal", "normal"},
//                                                                      {DnsMode::fakeIp, "fakeIp", "fake-ip"}, ...}}};
//     constexpr const auto &enumTable(DnsMode) { return DnsModeTable; }
//
// Either form may stand in any header at namespace scope; then enumText, enumWire, enumValues, enumFromWire and
// the record mechanics (models/record.h) work for the enumeration.
//
// Numeric wire values use `EnumTable<E, N, qint64>`. Entries are listed in declaration order.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

template <typename E, typename Wire = std::string_view>
struct EnumEntry
{
    E value{};
    std::string_view name;
    Wire wire{};
};

template <typename E, std::size_t N, typename Wire = std::string_view>
struct EnumTable
{
    using Enum = E;
    using WireType = Wire;

    std::string_view typeName;
    std::array<EnumEntry<E, Wire>, N> entries;
};

// An enumeration with a table, found through `enumTable(E{})`.
template <typename E>
concept TableEnum = std::is_enum_v<E> && requires(E e)
{
    enumTable(e).entries;
};

template <TableEnum E>
using EnumWireType = typename std::remove_cvref_t<decltype(enumTable(E{}))>::WireType;

template <typename E>
concept TextWireEnum = TableEnum<E> && std::same_as<EnumWireType<E>, std::string_view>;

namespace enum_detail {
inline QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

template <TableEnum E>
constexpr const auto &entryOf(E value)
{
    const auto &table = enumTable(value);
    for (const auto &entry : table.entries) {
        if (entry.value == value)
            return entry;
    }
    return table.entries.front(); // unreachable for a complete table
}

constexpr std::size_t countNames(std::string_view list)
{
    std::size_t count = 1;
    for (char c : list)
        count += c == ',' ? 1 : 0;
    return count;
}

constexpr std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Builds the table of an enumeration declared with plain names (wire text = name) from "a, b, c".
template <typename E, std::size_t N>
constexpr EnumTable<E, N> tableFromNames(std::string_view typeName, std::string_view list)
{
    EnumTable<E, N> table{typeName, {}};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = list.find(',');
        const std::string_view name = trimmed(list.substr(0, comma));
        table.entries[i] = {static_cast<E>(i), name, name};
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return table;
}
} // namespace enum_detail

#define ORVANE_ENUM(Type, ...)                                                                                         \
    enum class Type                                                                                                    \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    };                                                                                                                 \
    inline constexpr auto Type##Table =                                                                                \
        ::enum_detail::tableFromNames<Type, ::enum_detail::countNames(#__VA_ARGS__)>(#Type, #__VA_ARGS__);             \
    constexpr const auto &enumTable(Type)                                                                              \
    {                                                                                                                  \
        return Type##Table;                                                                                            \
    }

// "LogLevel"
template <TableEnum E>
QString enumTypeName()
{
    return enum_detail::latin1(enumTable(E{}).typeName);
}

// "warning"
template <TableEnum E>
QString enumName(E value)
{
    return enum_detail::latin1(enum_detail::entryOf(value).name);
}

// "LogLevel.warning", the text form of a value.
template <TableEnum E>
QString enumText(E value)
{
    return enumTypeName<E>() + QLatin1Char('.') + enumName(value);
}

// The wire value: a QString for text wires, a qint64 for numeric ones.
template <TableEnum E>
auto enumWire(E value)
{
    const auto &wire = enum_detail::entryOf(value).wire;
    if constexpr (TextWireEnum<E>)
        return enum_detail::latin1(wire);
    else
        return qint64(wire);
}

// Position of the value in declaration order, from 0.
template <TableEnum E>
int enumIndex(E value)
{
    const auto &entries = enumTable(value).entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value == value)
            return int(i);
    }
    return -1;
}

// All values in declaration order.
template <TableEnum E>
QList<E> enumValues()
{
    QList<E> values;
    for (const auto &entry : enumTable(E{}).entries)
        values.append(entry.value);
    return values;
}

// The value with this name, case-sensitive.
template <TableEnum E>
std::optional<E> enumFromName(QStringView name)
{
    for (const auto &entry : enumTable(E{}).entries) {
        if (name == QLatin1StringView(entry.name.data(), qsizetype(entry.name.size())))
            return entry.value;
    }
    return std::nullopt;
}

// The value with this wire text, case-sensitive.
template <TextWireEnum E>
std::optional<E> enumFromWire(QStringView wire)
{
    for (const auto &entry : enumTable(E{}).entries) {
        if (wire == QLatin1StringView(entry.wire.data(), qsizetype(entry.wire.size())))
            return entry.value;
    }
    return std::nullopt;
}

// The value with this numeric wire value.
template <TableEnum E>
requires(!TextWireEnum<E>) std::optional<E> enumFromWire(qint64 wire)
{
    for (const auto &entry : enumTable(E{}).entries) {
        if (entry.wire == wire)
            return entry.value;
    }
    return std::nullopt;
}

// The wire values joined by ", ", as the reading errors list them.
template <TableEnum E>
QString enumSupportedValues()
{
    QStringList wires;
    for (const auto &entry : enumTable(E{}).entries) {
        if constexpr (TextWireEnum<E>)
            wires.append(enum_detail::latin1(entry.wire));
        else
            wires.append(QString::number(entry.wire));
    }
    return wires.join(QStringLiteral(", "));
}

// Reading error for an absent or null value of a required enumeration.
template <TableEnum E>
QString enumMissingValueMessage()
{
    return QStringLiteral("A value must be provided. Supported values: ") + enumSupportedValues<E>();
}

// Reading error for a value not in the table; `shown` is the value as read.
template <TableEnum E>
QString enumUnknownValueMessage(const QString &shown)
{
    return QLatin1Char('`') + shown + QStringLiteral("` is not one of the supported values: ") +
           enumSupportedValues<E>();
}
