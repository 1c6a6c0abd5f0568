#pragma once

#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace provider_detail {

template <class K>
concept TupleLike = requires
{
    std::tuple_size<K>::value;
};

template <class K>
struct IsOptional : std::false_type
{
};
template <class K>
struct IsOptional<std::optional<K>> : std::true_type
{
};

inline std::size_t combineHash(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Hash of a family key: tuples and optionals part by part, otherwise std::hash or qHash.
template <class K>
std::size_t keyHash(const K &key)
{
    if constexpr (IsOptional<K>::value) {
        return key ? combineHash(1, keyHash(*key)) : 0;
    } else if constexpr (TupleLike<K>) {
        std::size_t seed = 0;
        std::apply([&](const auto &...part) { ((seed = combineHash(seed, keyHash(part))), ...); }, key);
        return seed;
    } else if constexpr (requires { std::hash<K>{}(key); }) {
        return std::hash<K>{}(key);
    } else {
        return static_cast<std::size_t>(qHash(key));
    }
}

// Text form of a family key, shown in parentheses behind the family's name.
template <class K>
QString keyText(const K &key)
{
    if constexpr (std::is_convertible_v<const K &, QString>) {
        return key;
    } else if constexpr (std::is_same_v<K, bool>) {
        return key ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_arithmetic_v<K>) {
        return QString::number(key);
    } else if constexpr (IsOptional<K>::value) {
        return key ? keyText(*key) : QStringLiteral("null");
    } else if constexpr (TupleLike<K>) {
        QStringList parts;
        std::apply([&](const auto &...part) { (parts.append(keyText(part)), ...); }, key);
        return parts.join(QStringLiteral(", "));
    } else if constexpr (requires {
                             {
                                 key.toString()
                                 } -> std::convertible_to<QString>;
                         }) {
        return key.toString(); // records: "Type(field: value, ...)"
    } else if constexpr (requires {
                             {
                                 toString(key)
                                 } -> std::same_as<QString>;
                         }) {
        // Exactly QString: a test's Qt Test printer (`char *toString`) must not be taken for the key's text, which
        // would leak its copy and compile this template apart in tests and in the application.
        return toString(key);
    } else if constexpr (requires {
                             {
                                 enumText(key)
                                 } -> std::convertible_to<QString>;
                         }) {
        return enumText(key); // "LoadingTag.proxies"
    } else if constexpr (requires(QDebug debug) { debug << key; }) {
        QString text;
        QDebug(&text).noquote().nospace() << key;
        return text;
    } else if constexpr (std::is_enum_v<K>) {
        return QString::number(static_cast<std::underlying_type_t<K>>(key));
    } else {
        return QStringLiteral("?");
    }
}

// The key of one member of a keyed family, with its type erased so that the container can keep the members
// of every family in one table.
class FamilyKey
{
public:
    virtual ~FamilyKey() = default;
    // Only called for keys of the same family, hence of the same type.
    virtual bool equals(const FamilyKey &other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual QString text() const = 0;
};

template <class K>
class TypedFamilyKey final : public FamilyKey
{
public:
    explicit TypedFamilyKey(K key) : value(std::move(key)) {}

    bool equals(const FamilyKey &other) const override
    {
        return static_cast<const TypedFamilyKey &>(other).value == value;
    }
    std::size_t hash() const override
    {
        return keyHash(value);
    }
    QString text() const override
    {
        return keyText(value);
    }

    const K value;
};

// Where the container keeps a cell: the provider object, or the family and the key of a family member.
struct CellId
{
    const void *owner = nullptr;
    std::shared_ptr<const FamilyKey> key;

    bool operator==(const CellId &other) const
    {
        if (owner != other.owner) {
            return false;
        }
        if (!key || !other.key) {
            return !key && !other.key;
        }
        return key == other.key || key->equals(*other.key);
    }
};

struct CellIdHash
{
    std::size_t operator()(const CellId &id) const
    {
        return combineHash(std::hash<const void *>{}(id.owner), id.key ? id.key->hash() : 0);
    }
};

} // namespace provider_detail
