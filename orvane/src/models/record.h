#pragma once

// Records: immutable values with value equality, hash, a text form, copy-with-changes and JSON reading and writing,
// all derived from one field list.
//
// Declaring a record: a plain struct whose members carry their defaults, then ORVANE_RECORD with one line for every
// member, in declaration order (that order is the order of the text form and of the JSON keys):
//
//     struct Tun
//     {
//         bool enable = false;
//         QString device = QStringLiteral("Orvane");
//         TunStack stack = TunStack::mixed;
//         QList<QString> dnsHijack{QStringLiteral("any:53")};
//         std::optional<qint64> mtu;                 // may be null; default none
//
//         ORVANE_RECORD(Tun,
//                       ORVANE_FIELD(enable),                 // JSON key = member name
//                       ORVANE_FIELD(device),
//                       ORVANE_FIELD(stack),
//                       ORVANE_FIELD(dnsHijack, "dns-hijack"), // JSON key of its own
//                       ORVANE_FIELD(mtu))
//     };
//
// Field lines:
//     ORVANE_FIELD(member [, "key"] [, codec])     absent or null key keeps the member's default
//     ORVANE_REQUIRED(member [, "key"] [, codec])  absent or null key fails the read (a nullable member reads null)
// Codecs (record_field.h): rec::Lenient{} for sections read leniently, rec::EnumOr<E>{fallback} for an enumeration
// with a fallback, rec::MaskedText{} for secrets in the text form, or any struct with write/read/text members.
// Supported member types: bool, integers (qint64 for ids), double, QString, enumerations with a table
// (enum/enum_table.h), other records, std::optional<T>, QList<T>, QSet<T>, QMap<QString, T>, QDateTime,
// rec::Duration (std::chrono::microseconds) and Json (any JSON value, taken as it is).
//
// What the record then offers:
//     Tun tun;                                   // all defaults; aggregate init: Tun{.enable = true}
//     tun == other, qHash(tun)                   // every field, collections deeply
//     tun.toString()                             // "Tun(enable: false, device: Orvane, stack: TunStack.mixed, ...)"
//     Json json = tun.toJson();                  // {"enable": false, "device": "Orvane", ...}, nulls written
//     Tun read = Tun::fromJson(json);            // throws RecordReadError
//     Tun on = tun.copyWith([](Tun &t) { t.enable = true; t.mtu = std::nullopt; });
//
// Copy with changes is plain C++: copy the value and assign the fields to change; assigning std::nullopt clears
// a nullable field, and a nested record changes in place (`patch.copyWith([](auto &p) { p.tun.enable = true; })`).
// Records are treated as immutable once built: change copies, never a value that others hold.
//
// ORVANE_RECORD declares the operations; the .cpp of the record's header compiles them once, with one line for
// each record:
//
//     ORVANE_RECORD_DEFINE(Tun)
//
// so that a file that only compares, prints or converts records does not compile the nested tree of every record
// it uses. Every member must be listed, in declaration order: the field count is checked against the member count
// at compile time (record_members.h). A record whose .cpp reads it differently defines `Tun Tun::fromJson(const
// Json &)` itself and uses ORVANE_RECORD_DEFINE_WITHOUT_READ. A record of the running application's state that
// holds functions (Callback, models/callback.h) has no JSON form: ORVANE_STATE_RECORD and ORVANE_STATE_RECORD_DEFINE.
// Class templates use ORVANE_RECORD_TEMPLATE, which defines the operations inline.

#include "common/json.h"
#include "models/record_field.h"
#include "models/record_hash.h"
#include "models/record_json.h"
#include "models/record_read_error.h"
#include "models/record_text.h"
#include "models/record_traits.h"

#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#define ORVANE_FIELD(member, ...) ::rec::field(&RecordSelf::member, #member __VA_OPT__(, ) __VA_ARGS__)
#define ORVANE_REQUIRED(member, ...) ::rec::required(ORVANE_FIELD(member __VA_OPT__(, ) __VA_ARGS__))

// The field list and what every record declares inline.
#define ORVANE_RECORD_FIELDS(Type, ...)                                                                                \
    using RecordSelf = Type;                                                                                           \
    static constexpr std::string_view recordName = #Type;                                                              \
    static constexpr auto recordFields()                                                                               \
    {                                                                                                                  \
        return std::make_tuple(__VA_ARGS__);                                                                           \
    }                                                                                                                  \
    template <typename Change>                                                                                         \
    Type copyWith(Change &&change) const                                                                               \
    {                                                                                                                  \
        Type copy = *this;                                                                                             \
        std::forward<Change>(change)(copy);                                                                            \
        return copy;                                                                                                   \
    }

// A record of the running application's state that holds functions: no JSON form.
#define ORVANE_STATE_RECORD(Type, ...)                                                                                 \
    ORVANE_RECORD_FIELDS(Type, __VA_ARGS__)                                                                            \
    QString toString() const;                                                                                          \
    bool operator==(const Type &) const;                                                                               \
    std::size_t recordHash(std::size_t seed) const;                                                                    \
    friend std::size_t qHash(const Type &record, std::size_t seed = 0)                                                 \
    {                                                                                                                  \
        return record.recordHash(seed);                                                                                \
    }

#define ORVANE_RECORD(Type, ...)                                                                                       \
    ORVANE_STATE_RECORD(Type, __VA_ARGS__)                                                                             \
    static Type fromJson(const Json &json);                                                                            \
    Json toJson() const;

// The operations of a record, in the .cpp of its header (each record once).
#define ORVANE_RECORD_DEFINE(Type)                                                                                     \
    ORVANE_RECORD_DEFINE_WITHOUT_READ(Type)                                                                            \
    Type Type::fromJson(const Json &json)                                                                              \
    {                                                                                                                  \
        return ::rec::detail::readRecord<Type>(json);                                                                  \
    }

// The same for a record whose .cpp defines its own fromJson.
#define ORVANE_RECORD_DEFINE_WITHOUT_READ(Type)                                                                        \
    ORVANE_STATE_RECORD_DEFINE(Type)                                                                                   \
    Json Type::toJson() const                                                                                          \
    {                                                                                                                  \
        return ::rec::detail::writeRecord(*this);                                                                      \
    }

// The operations of a state record, in the .cpp of its header.
#define ORVANE_STATE_RECORD_DEFINE(Type)                                                                               \
    QString Type::toString() const                                                                                     \
    {                                                                                                                  \
        return ::rec::detail::recordText(*this);                                                                       \
    }                                                                                                                  \
    bool Type::operator==(const Type &) const = default;                                                               \
    std::size_t Type::recordHash(std::size_t seed) const                                                               \
    {                                                                                                                  \
        return ::rec::detail::hashRecord(*this, seed);                                                                 \
    }

// A class template's record: its operations are defined inline, and a member of the same name declared by the
// template (`QString toString() const`) replaces the generated one.
#define ORVANE_RECORD_TEMPLATE(Type, ...)                                                                              \
    ORVANE_RECORD_FIELDS(Type, __VA_ARGS__)                                                                            \
    template <typename Self = Type>                                                                                    \
    static Self fromJson(const Json &json)                                                                             \
    {                                                                                                                  \
        return ::rec::detail::readRecord<Self>(json);                                                                  \
    }                                                                                                                  \
    template <typename Self = Type>                                                                                    \
    Json toJson() const                                                                                                \
    {                                                                                                                  \
        return ::rec::detail::writeRecord(static_cast<const Self &>(*this));                                           \
    }                                                                                                                  \
    template <typename Self = Type>                                                                                    \
    QString toString() const                                                                                           \
    {                                                                                                                  \
        return ::rec::detail::recordText(static_cast<const Self &>(*this));                                            \
    }                                                                                                                  \
    bool operator==(const Type &) const = default;                                                                     \
    friend std::size_t qHash(const Type &record, std::size_t seed = 0)                                                 \
    {                                                                                                                  \
        return ::rec::detail::hashRecord(record, seed);                                                                \
    }
