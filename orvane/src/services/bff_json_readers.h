#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

// Lenient readers of the backend's JSON values, and the record field codecs built on them. Numbers are clamped
// into the 64-bit range before conversion: NaN reads as 0, infinities and huge values saturate.

// The text form of a JSON value: texts as they are, numbers in decimal ("12", "1.5"), null as "null", containers
// as "[a, b]" / "{k: v}".
QString bffTextForm(const Json &value);

// A decimal integer with an optional sign, white space around it allowed; std::nullopt for anything else,
// including values outside the 64-bit range.
std::optional<qint64> parseBffDecimalInteger(const QString &text);

// A double truncated toward zero into the 64-bit range; NaN gives 0.
qint64 bffClampedTruncation(double value);

// null gives 0; an integer itself; another number truncated toward zero; text parsed as a decimal integer (0 when
// it is not one); any other value parsed from its text form (0 when that fails).
qint64 bffToInt(const Json &value);

// null gives none; an integer itself; another number truncated toward zero; text trimmed, blank gives none, else
// parsed as a decimal integer (none when it is not one); any other value from its text form.
std::optional<qint64> bffToNullableInt(const Json &value);

// An amount: an integer unchanged; another number truncated toward zero; text parsed as a decimal number and
// rounded to the nearest integer (halves away from zero), 0 when it does not parse; anything else 0.
qint64 bffAmountToFen(const Json &value);

// The error text of an answer's "error" value: for an object its "message", else its "code", else empty text;
// for anything else its text form.
QString bffAnswerErrorText(const Json &error);

namespace bffcodec {

// Text form of the value (an absent or null key keeps the field's default).
struct Text
{
    void read(const Json &json, QString &value) const
    {
        value = bffTextForm(json);
    }
    void read(const Json &json, std::optional<QString> &value) const
    {
        value = bffTextForm(json);
    }
};

struct Int
{
    void read(const Json &json, qint64 &value) const
    {
        value = bffToInt(json);
    }
};

struct Amount
{
    void read(const Json &json, qint64 &value) const
    {
        value = bffAmountToFen(json);
    }
};

// A nested record read only from a JSON object; any other value gives none.
struct ObjectOrNone
{
    template <typename R>
    void read(const Json &json, std::optional<R> &value) const
    {
        value = json.is_object() ? std::optional<R>(R::fromJson(json)) : std::nullopt;
    }
};

} // namespace bffcodec
