#pragma once

// A JSON number kept in the form it came in: an integer stays an integer, a real stays a real. Records whose
// figures the core sends sometimes as integers and sometimes as reals hold it (see Traffic).

#include "models/record.h"

#include <QString>

#include <concepts>
#include <variant>

class Number
{
public:
    constexpr Number() = default;
    template <rec::Integer I>
    constexpr Number(I integer) : m_value(qint64(integer))
    {
    }
    template <std::floating_point F>
    constexpr Number(F real) : m_value(double(real))
    {
    }

    bool isInteger() const
    {
        return std::holds_alternative<qint64>(m_value);
    }
    double toDouble() const;

    // Integer plus integer stays an integer; anything else is a real.
    Number operator+(const Number &other) const;

    // By numeric value: 1 equals 1.0, as the figures mean the same amount.
    bool operator==(const Number &other) const;
    std::size_t hash(std::size_t seed) const;

    // "1" for an integer, "1.0" for a real.
    QString toString() const;
    Json toJson() const;
    // Any JSON number; throws RecordReadError for anything else.
    static Number fromJson(const Json &json);

private:
    std::variant<qint64, double> m_value{qint64(0)};
};

inline std::size_t qHash(const Number &number, std::size_t seed = 0)
{
    return number.hash(seed);
}

namespace rec {
// Lets a record field hold a Number.
struct NumberCodec
{
    Json write(const Number &number) const
    {
        return number.toJson();
    }
    void read(const Json &json, Number &number) const
    {
        number = Number::fromJson(json);
    }
    QString text(const Number &number) const
    {
        return number.toString();
    }
};
} // namespace rec
