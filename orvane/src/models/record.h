#pragma once

// Records: immutable values with value equality, hash, a text form, copy-with-changes and JSON reading and writing,
// all derived from one field list.
//
// Declaring a record: a plain struct whose members carry their defaults, then ORVANE_RECORD with one line for every
// member, in declaration order (that order is the order of the text form and of the JSON keys; equality covers all
// members, the other operations only those listed):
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
// A record may replace a generated operation by declaring a non-template member of the same name
// (`static Tun fromJson(const Json &)`, `Json toJson() const`, `QString toString() const`); everything that reads,
// writes or prints the record, nested ones included, then uses it. A record whose equality or hash cannot be
// member-wise (a function among its fields) uses ORVANE_RECORD_FIELDS, which leaves out operator== and qHash, and
// declares its own.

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

#define ORVANE_RECORD_FIELDS(Type, ...)                                                                           \
    using RecordSelf = Type;                                                                                      \
    static constexpr std::string_view recordName = #Type;                                                         \
    static constexpr auto recordFields()                                                                          \
    {                                                                                                             \
        return std::make_tuple(__VA_ARGS__);                                                                      \
    }                                                                                                             \
    template <typename Self = Type>                                                                               \
    static Self fromJson(const Json &json)                                                                        \
    {                                                                                                             \
        return ::rec::detail::readRecord<Self>(json);                                                             \
    }                                                                                                             \
    template <typename Self = Type>                                                                               \
    Json toJson() const                                                                                           \
    {                                                                                                             \
        return ::rec::detail::writeRecord(static_cast<const Self &>(*this));                                      \
    }                                                                                                             \
    template <typename Self = Type>                                                                               \
    QString toString() const                                                                                      \
    {                                                                                                             \
        return ::rec::detail::recordText(static_cast<const Self &>(*this));                                       \
    }                                                                                                             \
    template <typename Change>                                                                                    \
    Type copyWith(Change &&change) const                                                                          \
    {                                                                                                             \
        Type copy = *this;                                                                                        \
        std::forward<Change>(change)(copy);                                                                       \
        return copy;                                                                                              \
    }

#define ORVANE_RECORD(Type, ...)                                                                                  \
    ORVANE_RECORD_FIELDS(Type, __VA_ARGS__)                                                                       \
    bool operator==(const Type &) const = default;                                                                \
    friend std::size_t qHash(const Type &record, std::size_t seed = 0)                                            \
    {                                                                                                             \
        return ::rec::detail::hashRecord(record, seed);                                                           \
    }
