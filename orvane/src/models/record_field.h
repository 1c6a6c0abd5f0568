#pragma once

// Field descriptors of records and the field codecs that change how one field is read, written or printed.

#include "common/json.h"
#include "enum/enum_table.h"
#include "models/record_traits.h"

#include <concepts>
#include <exception>
#include <string_view>

namespace rec {
// Reads and writes a field by the rules of its type (record_json.h) and prints it by its text form.
struct DefaultCodec
{
};

// One field of a record: its member, its name in the text form, its JSON key, whether an absent or null key
// fails the read, and its codec. A codec may provide any of
//     Json write(const T &value) const;
//     void read(const Json &json, T &value) const;   // json is neither absent nor null; value holds the default
//     QString text(const T &value) const;
// and the field's type rules stand in for the members it leaves out.
template <typename R, typename T, typename Codec = DefaultCodec>
struct Field
{
    using Value = T;

    T R::*member;
    std::string_view name;
    std::string_view key;
    Codec codec{};
    bool required = false;
};

template <typename C>
concept FieldCodec = !std::convertible_to<C, std::string_view>;

template <typename R, typename T>
constexpr Field<R, T> field(T R::*member, std::string_view name)
{
    return {member, name, name};
}

template <typename R, typename T>
constexpr Field<R, T> field(T R::*member, std::string_view name, std::string_view key)
{
    return {member, name, key};
}

template <typename R, typename T, FieldCodec C>
constexpr Field<R, T, C> field(T R::*member, std::string_view name, C codec)
{
    return {member, name, name, codec};
}

template <typename R, typename T, FieldCodec C>
constexpr Field<R, T, C> field(T R::*member, std::string_view name, std::string_view key, C codec)
{
    return {member, name, key, codec};
}

template <typename F>
constexpr F required(F descriptor)
{
    descriptor.required = true;
    return descriptor;
}

namespace detail {
[[noreturn]] void throwWrongType(const char *expected, const Json &json);
QString jsonString(const Json &json);
} // namespace detail

// A section read leniently: null or absent keeps the field's default, a JSON value of the section's kind
// (an object for records and maps, an array for lists and sets) that fails to read for any reason also keeps the
// whole default, and a value of any other JSON type fails the enclosing read.
struct Lenient
{
    template <typename T>
    void read(const Json &json, T &value) const
    {
        if constexpr (Record<T> || Map<T>) {
            if (!json.is_object())
                detail::throwWrongType("an object", json);
        } else {
            static_assert(List<T> || Set<T>, "a lenient section is a record, a map, a list or a set");
            if (!json.is_array())
                detail::throwWrongType("an array", json);
        }
        try {
            value = fromJson<T>(json);
        } catch (const std::exception &) {
            // the whole default stands, never a repair key by key
        }
    }
};

// An enumeration whose unknown wire texts, and values of any other JSON type, read as `fallback`.
template <TextWireEnum E>
struct EnumOr
{
    E fallback;

    void read(const Json &json, E &value) const
    {
        value = json.is_string() ? enumFromWire<E>(detail::jsonString(json)).value_or(fallback) : fallback;
    }
};

// A secret: the text form shows a mask, never its characters.
struct MaskedText
{
    template <typename T>
    QString text(const T &) const
    {
        return QStringLiteral("******");
    }
};
} // namespace rec
