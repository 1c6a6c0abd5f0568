/*
 * Reduces any record value to a std::size_t. A record's generated qHash reaches hashRecord, which
 * seeds with the record's name and folds in each field's hashOf result through hashCombine. hashOf
 * picks its rule by type and recurses through optionals, collections and nested records. A Json
 * value goes through std::hash<Json>, and enumerations and durations hash their underlying
 * integers.
 */
#pragma once

// Hash of records and of the values they hold: a record combines its type name and every field; lists hash in
// order, maps by their entries in key order, sets independently of member order.

#include "models/record_traits.h"

#include <QHash>
#include <QHashFunctions>

#include <functional>
#include <tuple>
#include <type_traits>

namespace rec {
namespace detail {
// Mixes hash into seed with shifts of seed, so the result depends on the order of calls:
// hashCombine(0, 0) gives 0x9e3779b9.
constexpr std::size_t hashCombine(std::size_t seed, std::size_t hash)
{
    return seed ^ (hash + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

template <Record R>
std::size_t hashRecord(const R &record, std::size_t seed)
{
    static_assert(listsEveryMember<R>());
    // Seeding with the name keeps two record types with identical field values apart.
    std::size_t hash = qHash(QLatin1StringView(R::recordName.data(), qsizetype(R::recordName.size())), seed);
    std::apply([&](const auto &...fields) { ((hash = hashCombine(hash, hashOf(record.*fields.member))), ...); },
               R::recordFields());
    return hash;
}
} // namespace detail

template <typename T>
std::size_t hashOf(const T &value, std::size_t seed)
{
    if constexpr (std::same_as<T, Json>)
        return detail::hashCombine(seed, std::hash<Json>{}(value));
    else if constexpr (Record<T>)
        return qHash(value, seed);
    else if constexpr (std::is_enum_v<T>)
        return qHash(std::underlying_type_t<T>(value), seed);
    else if constexpr (Optional<T>)
        return value ? hashOf(*value, detail::hashCombine(seed, 1)) : detail::hashCombine(seed, 0);
    else if constexpr (List<T>) {
        std::size_t hash = detail::hashCombine(seed, std::size_t(value.size()));
        for (const auto &element : value)
            hash = detail::hashCombine(hash, hashOf(element));
        return hash;
    } else if constexpr (Set<T>) {
        // A plain sum does not depend on iteration order, so equal sets hash alike whatever order
        // they were filled in; the size is mixed in separately.
        std::size_t sum = 0;
        for (const auto &member : value)
            sum += hashOf(member);
        return detail::hashCombine(detail::hashCombine(seed, std::size_t(value.size())), sum);
    } else if constexpr (Map<T>) {
        std::size_t hash = detail::hashCombine(seed, std::size_t(value.size()));
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry)
            hash = detail::hashCombine(detail::hashCombine(hash, hashOf(entry.key())), hashOf(entry.value()));
        return hash;
    } else if constexpr (std::same_as<T, Duration>)
        return qHash(qint64(value.count()), seed);
    else
        return qHash(value, seed);
}
} // namespace rec
