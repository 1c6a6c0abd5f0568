/*
 * Converts the backend's loosely typed JSON values into 64-bit integers and texts. Numeric JSON
 * goes through integralOfNumber, which saturates unsigned values and truncates floats through
 * bffClampedTruncation. Text falls back to parseBffDecimalInteger, or, for amounts, to
 * parseDecimalNumber followed by rounding. Every path ends inside the qint64 range, and a value
 * that cannot be read gives 0 or none instead of throwing.
 */
#include "services/bff_json_readers.h"

#include "models/record_text.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Integers as they are (saturated into 64 bits), other numbers truncated toward zero; none for non-numbers.
std::optional<qint64> integralOfNumber(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        // An unsigned value above 2^63-1, such as 18446744073709551615, saturates to kMax instead
        // of wrapping to a negative number.
        return number > quint64(kMax) ? kMax : qint64(number);
    }
    // This must come after the unsigned case, because is_number_integer is also true for unsigned
    // values.
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        return bffClampedTruncation(value.get<double>());
    }
    return std::nullopt;
}

// The decimal numbers the backend may send as text: "19.5", "-3", ".5", "1e3", "NaN", "Infinity".
std::optional<double> parseDecimalNumber(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(?:(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?|NaN|Infinity)$"));
    const QString trimmed = text.trimmed();
    // The whole trimmed text must match, so "1.", "+Infinity" and "-NaN" pass, while "1,5" and
    // "inf" give none.
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    // The sign is ignored here: "-NaN" also gives NaN, which the callers later read as 0.
    if (trimmed.endsWith(QStringLiteral("NaN"))) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (trimmed.endsWith(QStringLiteral("Infinity"))) {
        return trimmed.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                    : std::numeric_limits<double>::infinity();
    }
    // strtod gives ±HUGE_VAL on overflow, which the clamp below saturates.
    return std::strtod(trimmed.toLatin1().constData(), nullptr);
}

} // namespace

QString bffTextForm(const Json &value)
{
    return rec::jsonText(value);
}

std::optional<qint64> parseBffDecimalInteger(const QString &text)
{
    // Only digits with an optional sign pass: "12.0", "1e3" and blank text give none.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // The pattern leaves only overflow for ok to catch, so "9223372036854775808" gives none.
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

qint64 bffClampedTruncation(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Truncation comes before the range checks, so -0.9 gives 0 and 2^63-0.5 stays in range.
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (truncated >= 9223372036854775808.0) {
        return kMax;
    }
    // double(kMin) is exactly -2^63, so it and anything below it give kMin, and the cast below is
    // always in range.
    if (truncated <= double(kMin)) {
        return kMin;
    }
    return qint64(truncated);
}

qint64 bffToInt(const Json &value)
{
    if (value.is_null()) {
        return 0;
    }
    if (const std::optional<qint64> number = integralOfNumber(value)) {
        return *number;
    }
    // Non-numbers are read through their text form: "42" gives 42, while "4.2" and an array give
    // 0.
    return parseBffDecimalInteger(bffTextForm(value)).value_or(0);
}

std::optional<qint64> bffToNullableInt(const Json &value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    if (const std::optional<qint64> number = integralOfNumber(value)) {
        return number;
    }
    // Blank text gives none here instead of being passed on to the integer parser.
    const QString text = bffTextForm(value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return parseBffDecimalInteger(text);
}

qint64 bffAmountToFen(const Json &value)
{
    if (const std::optional<qint64> number = integralOfNumber(value)) {
        return *number;
    }
    // Only strings are parsed as decimals: "19.5" rounds to 20, "-2.5" to -3, "NaN" to 0, and
    // "1e30" saturates to kMax.
    if (value.is_string()) {
        const std::optional<double> number = parseDecimalNumber(bffTextForm(value));
        // std::round rounds halves away from zero.
        return number ? bffClampedTruncation(std::round(*number)) : 0;
    }
    return 0;
}

QString bffAnswerErrorText(const Json &error)
{
    if (!error.is_object()) {
        return bffTextForm(error);
    }
    // "message" wins over "code", and a null value is skipped, so {"message": null, "code": 7}
    // gives "7".
    for (const char *key : {"message", "code"}) {
        const auto found = error.find(key);
        if (found != error.end() && !found->is_null()) {
            return bffTextForm(*found);
        }
    }
    return {};
}
