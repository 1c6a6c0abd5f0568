#pragma once

// JSON reading and writing of record fields and of the value types they hold.
//
// Writing: every field under its key in declaration order, null included; records as objects, lists and sets as
// arrays (sets in ascending order), maps as objects, enumerations as their wire values, date-times as ISO-8601
// text with milliseconds ("Z" behind a UTC time; null for an invalid QDateTime), durations as whole microseconds.
// Reading: an absent or null key keeps the field's default, or fails for a required field; a value of the wrong
// JSON type fails; any JSON number is truncated into an integral field; enumerations go through their table.

#include "models/record_field.h"
#include "models/record_read_error.h"
#include "models/record_traits.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <tuple>

namespace rec {
namespace detail {
qint64 readInteger(const Json &json);
double readReal(const Json &json);
bool readBool(const Json &json);
QString readString(const Json &json);
QDateTime readDateTime(const Json &json);
Json writeDateTime(const QDateTime &value);
QString missingKeyMessage(std::string_view recordName, std::string_view key);

template <TableEnum E>
E readEnum(const Json &json)
{
    if (json.is_null())
        throw RecordReadError(enumMissingValueMessage<E>());
    if constexpr (TextWireEnum<E>) {
        if (json.is_string()) {
            if (const auto value = enumFromWire<E>(jsonString(json)))
                return *value;
        }
    } else if (json.is_number_integer()) {
        if (const auto value = enumFromWire<E>(readInteger(json)))
            return *value;
    } else if (json.is_number_float() && readReal(json) == std::trunc(readReal(json))) {
        // 0.0 is the number 0
        if (const auto value = enumFromWire<E>(readInteger(json)))
            return *value;
    }
    throw RecordReadError(enumUnknownValueMessage<E>(toText(json)));
}

template <typename F, typename T>
Json writeFieldValue(const F &field, const T &value)
{
    if constexpr (requires { field.codec.write(value); })
        return field.codec.write(value);
    else
        return toJson(value);
}

template <typename F, typename T>
void readFieldValue(const F &field, const Json &json, T &value)
{
    if constexpr (requires { field.codec.read(json, value); })
        field.codec.read(json, value);
    else
        value = fromJson<T>(json);
}

template <typename R, typename F>
void readField(const Json &object, R &record, const F &field)
{
    using T = typename F::Value;
    const auto found = object.find(field.key);
    if (found == object.end() || found->is_null()) {
        if (!field.required)
            return;
        if constexpr (Nullable<T>) {
            record.*field.member = T{};
            return;
        } else if constexpr (TableEnum<T>)
            throw RecordReadError(enumMissingValueMessage<T>());
        else
            throw RecordReadError(missingKeyMessage(R::recordName, field.key));
    }
    try {
        readFieldValue(field, *found, record.*field.member);
    } catch (const RecordReadError &) {
        throw;
    } catch (const std::exception &error) {
        // a custom codec's own error is a reading failure like any other
        throw RecordReadError(QString::fromUtf8(error.what()));
    }
}

// The record from a JSON object, starting from the record's defaults.
template <Record R>
R readRecord(const Json &json)
{
    static_assert(listsEveryMember<R>());
    if (!json.is_object())
        throwWrongType("an object", json);
    R record{};
    std::apply([&](const auto &...fields) { (readField(json, record, fields), ...); }, R::recordFields());
    return record;
}

// The JSON object of a record, keys in declaration order.
template <Record R>
Json writeRecord(const R &record)
{
    static_assert(listsEveryMember<R>());
    Json object = Json::object();
    std::apply(
        [&](const auto &...fields) {
            ((object[std::string(fields.key)] = writeFieldValue(fields, record.*fields.member)), ...);
        },
        R::recordFields());
    return object;
}
} // namespace detail

template <typename T>
Json toJson(const T &value)
{
    if constexpr (std::same_as<T, Json>)
        return value;
    else if constexpr (Record<T>)
        return value.toJson();
    else if constexpr (TableEnum<T>) {
        if constexpr (TextWireEnum<T>)
            return enumWire(value).toStdString();
        else
            return enumWire(value);
    } else if constexpr (Optional<T>)
        return value ? toJson(*value) : Json(nullptr);
    else if constexpr (List<T>) {
        Json array = Json::array();
        for (const auto &element : value)
            array.push_back(toJson(element));
        return array;
    } else if constexpr (Set<T>) {
        Json array = Json::array();
        for (const auto &member : detail::orderedMembers(value))
            array.push_back(toJson(member));
        return array;
    } else if constexpr (Map<T>) {
        static_assert(std::same_as<typename T::key_type, QString>, "JSON objects have text keys");
        Json object = Json::object();
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry)
            object[entry.key().toStdString()] = toJson(entry.value());
        return object;
    } else if constexpr (std::same_as<T, QString>)
        return value.toStdString();
    else if constexpr (std::same_as<T, bool> || Integer<T> || std::floating_point<T>)
        return value;
    else if constexpr (std::same_as<T, QDateTime>)
        return detail::writeDateTime(value);
    else if constexpr (std::same_as<T, Duration>)
        return qint64(value.count());
    else
        static_assert(sizeof(T) == 0, "this type has no JSON form; give the field a codec");
}

template <typename T>
T fromJson(const Json &json)
{
    if constexpr (std::same_as<T, Json>)
        return json;
    else if constexpr (Optional<T>) {
        if (json.is_null())
            return std::nullopt;
        return fromJson<typename T::value_type>(json);
    } else if constexpr (Record<T>)
        return T::fromJson(json);
    else if constexpr (TableEnum<T>)
        return detail::readEnum<T>(json);
    else if constexpr (List<T>) {
        if (!json.is_array())
            detail::throwWrongType("an array", json);
        T list;
        list.reserve(qsizetype(json.size()));
        for (const auto &element : json)
            list.append(fromJson<typename T::value_type>(element));
        return list;
    } else if constexpr (Set<T>) {
        if (!json.is_array())
            detail::throwWrongType("an array", json);
        T set;
        for (const auto &element : json)
            set.insert(fromJson<typename T::value_type>(element));
        return set;
    } else if constexpr (Map<T>) {
        static_assert(std::same_as<typename T::key_type, QString>, "JSON objects have text keys");
        if (!json.is_object())
            detail::throwWrongType("an object", json);
        T map;
        for (auto entry = json.cbegin(); entry != json.cend(); ++entry)
            map.insert(QString::fromStdString(entry.key()), fromJson<typename T::mapped_type>(entry.value()));
        return map;
    } else if constexpr (std::same_as<T, QString>)
        return detail::readString(json);
    else if constexpr (std::same_as<T, bool>)
        return detail::readBool(json);
    else if constexpr (Integer<T>)
        return static_cast<T>(detail::readInteger(json));
    else if constexpr (std::floating_point<T>)
        return static_cast<T>(detail::readReal(json));
    else if constexpr (std::same_as<T, QDateTime>)
        return detail::readDateTime(json);
    else if constexpr (std::same_as<T, Duration>)
        return Duration(detail::readInteger(json));
    else
        static_assert(sizeof(T) == 0, "this type has no JSON form; give the field a codec");
}
} // namespace rec

// `Json json = record;`, `json.get<Dns>()`, and the same for enumerations with a table.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <typename T>
requires rec::Record<T> || TableEnum<T>
struct adl_serializer<T, void>
{
    static void to_json(::Json &json, const T &value)
    {
        json = rec::toJson(value);
    }

    static void from_json(const ::Json &json, T &value)
    {
        value = rec::fromJson<T>(json);
    }
};
NLOHMANN_JSON_NAMESPACE_END
