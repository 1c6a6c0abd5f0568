/*
 * Holds a figure as either a 64-bit integer or a double, and adds, compares, hashes, prints and
 * serializes it in that form. A mix of the two forms turns into a real only when two figures are
 * added. Equality and hashing agree: a real with an exact integer value compares and hashes as
 * that integer.
 */
#include "models/number.h"

#include <cmath>
#include <optional>
#include <utility>

double Number::toDouble() const
{
    return isInteger() ? double(std::get<qint64>(m_value)) : std::get<double>(m_value);
}

Number Number::operator+(const Number &other) const
{
    if (isInteger() && other.isInteger())
        return Number(std::get<qint64>(m_value) + std::get<qint64>(other.m_value));
    // Any real operand makes the sum real: 1 + 2.5 gives 3.5 as a double.
    return Number(toDouble() + other.toDouble());
}

namespace {
// The integer a real equals exactly, if any.
std::optional<qint64> exactInteger(double real)
{
    // The upper bound is exclusive because 2^63 has no qint64 value; NaN fails the truncation
    // test, and infinities fail the range test.
    if (std::trunc(real) != real || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(real);
}
} // namespace

bool Number::operator==(const Number &other) const
{
    if (isInteger() && other.isInteger())
        return std::get<qint64>(m_value) == std::get<qint64>(other.m_value);
    if (!isInteger() && !other.isInteger())
        return std::get<double>(m_value) == std::get<double>(other.m_value);
    // Mixed forms: 1 against 1.0 gives exactInteger 1, so they are equal; 1 against 1.5 gives
    // none, so they are not.
    const auto [integer, real] = isInteger() ? std::pair(std::get<qint64>(m_value), std::get<double>(other.m_value))
                                             : std::pair(std::get<qint64>(other.m_value), std::get<double>(m_value));
    return exactInteger(real) == integer;
}

std::size_t Number::hash(std::size_t seed) const
{
    // integral reals hash like the integer they equal
    if (isInteger())
        return qHash(std::get<qint64>(m_value), seed);
    const double real = std::get<double>(m_value);
    // Keeps hashes in step with operator==, so 2 and 2.0 fall in the same bucket.
    if (const auto integer = exactInteger(real))
        return qHash(*integer, seed);
    return qHash(real, seed);
}

QString Number::toString() const
{
    return isInteger() ? QString::number(std::get<qint64>(m_value)) : rec::realText(std::get<double>(m_value));
}

Json Number::toJson() const
{
    if (isInteger())
        return std::get<qint64>(m_value);
    return std::get<double>(m_value);
}

Number Number::fromJson(const Json &json)
{
    if (json.is_number_integer())
        return Number(rec::fromJson<qint64>(json));
    return Number(rec::fromJson<double>(json));
}
