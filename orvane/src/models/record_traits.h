#pragma once

// Type categories that the record mechanics dispatch on, and the declarations of the generic operations on
// values (JSON, text form, hash) that record_json.h, record_text.h and record_hash.h define.

#include "common/json.h"
#include "enum/enum_table.h"
#include "models/record_members.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace rec {
// A record: a struct declared with ORVANE_RECORD (record.h).
template <typename T>
concept Record = requires
{
    T::recordName;
    T::recordFields();
};

// A duration is stored as a whole number of microseconds.
using Duration = std::chrono::microseconds;

template <typename T>
struct IsOptional : std::false_type
{
};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

template <typename T>
struct IsList : std::false_type
{
};
template <typename T>
struct IsList<QList<T>> : std::true_type
{
};

template <typename T>
struct IsSet : std::false_type
{
};
template <typename T>
struct IsSet<QSet<T>> : std::true_type
{
};

template <typename T>
struct IsMap : std::false_type
{
};
template <typename K, typename V>
struct IsMap<QMap<K, V>> : std::true_type
{
};

template <typename T>
concept Optional = IsOptional<T>::value;
template <typename T>
concept List = IsList<T>::value;
template <typename T>
concept Set = IsSet<T>::value;
template <typename T>
concept Map = IsMap<T>::value;

// A value that can be null: reading a null or absent key of a required field of such a type gives null.
template <typename T>
concept Nullable = Optional<T> || std::same_as<T, Json>;

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The JSON value of `value`.
template <typename T>
Json toJson(const T &value);

// `T` read from `json`; throws RecordReadError. Null reads only into Nullable types.
template <typename T>
T fromJson(const Json &json);

// The text form of `value` ("Dns(enable: true, ...)", "[a, b]", "Mode.rule", "1.0").
template <typename T>
QString toText(const T &value);

// Hash of `value`, collections by their deep content.
template <typename T>
std::size_t hashOf(const T &value, std::size_t seed = 0);

namespace detail {
// Set members in ascending order (by their text form where the type has no order), so that the text form and
// the JSON array of a set do not depend on hashing.
template <typename T>
QList<T> orderedMembers(const QSet<T> &set)
{
    QList<T> members(set.cbegin(), set.cend());
    if constexpr (requires(const T &a, const T &b) { a < b; })
        std::sort(members.begin(), members.end());
    else
        std::sort(members.begin(), members.end(), [](const T &a, const T &b) { return toText(a) < toText(b); });
    return members;
}
} // namespace detail
} // namespace rec
