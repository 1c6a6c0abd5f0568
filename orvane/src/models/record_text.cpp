/*
 * Turns scalar values and JSON trees into the record text form. realText takes the shortest
 * round-trip digits from std::to_chars and places the decimal point by the exponent. dateTimeText
 * and durationText format with fixed-width fields. jsonText walks a JSON value recursively,
 * passing floats to realText and arrays to detail::joined.
 */
#include "models/record_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rec {
// Shortest round-trip digits, laid out as decimal notation for decimal exponents from -7 to 20 and as
// "d.ddde+x" outside; a whole number keeps ".0".
QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buffer[64];
    // Scientific format with no precision gives the shortest digits that read back to the same
    // double, e.g. 1234.5 becomes "1.2345e+03". The absolute value is printed here, and the sign
    // is added again when the text is built.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    // Drops the point to keep only the significant digits, "1.2345" giving "12345".
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    // The text after 'e' carries its own sign, which atoi accepts: "+03" gives 3, "-07" gives -7.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int pointAt = exponent + 1; // digits before the decimal point
    const int count = int(digits.size());

    std::string text = value < 0 ? "-" : "";
    // Worked cases. 1234.5 has digits "12345" and pointAt 4, so it takes the second branch,
    // "1234.5". 1e20 has pointAt 21 and takes the first branch, "1" plus 20 zeros plus ".0". 0.001
    // has pointAt -2 and takes the third branch, "0.001". 1e-7 (pointAt -6) and 1e21 (pointAt 22)
    // fall to exponent form.
    if (pointAt >= count && pointAt <= 21)
        text += digits + std::string(std::size_t(pointAt - count), '0') + ".0";
    else if (pointAt > 0 && pointAt <= 21)
        text += digits.substr(0, std::size_t(pointAt)) + '.' + digits.substr(std::size_t(pointAt));
    else if (pointAt > -6 && pointAt <= 0)
        text += "0." + std::string(std::size_t(-pointAt), '0') + digits;
    else {
        // Exponent form puts one digit before the point and omits the point for a single digit:
        // 1.5e25 prints "1.5e+25" and 1e-7 prints "1e-7".
        text += digits.substr(0, 1);
        if (count > 1)
            text += '.' + digits.substr(1);
        text += 'e';
        text += exponent > 0 ? "+" : "-";
        text += std::to_string(std::abs(exponent));
    }
    // The text holds only ASCII characters, so the Latin-1 conversion is exact.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString dateTimeText(const QDateTime &value)
{
    // An invalid date-time prints as "null", matching an absent value.
    if (!value.isValid())
        return QStringLiteral("null");
    // Local times print as they are, with no zone mark. Every other spec is converted to UTC and
    // marked 'Z'.
    if (value.timeSpec() == Qt::LocalTime)
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz'Z'"));
}

QString durationText(Duration value)
{
    const qint64 micros = value.count();
    // Negating in unsigned arithmetic keeps the most negative count from overflowing.
    const quint64 total = micros < 0 ? quint64(0) - quint64(micros) : quint64(micros);
    // Hours are unpadded and unbounded, while minutes and seconds take two digits and microseconds
    // six. 3723000000 µs gives "1:02:03.000000".
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(micros < 0 ? QStringLiteral("-") : QString())
        .arg(total / 3600000000u)
        .arg(total / 60000000u % 60, 2, 10, QLatin1Char('0'))
        .arg(total / 1000000u % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 1000000u, 6, 10, QLatin1Char('0'));
}

QString jsonText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        // Signed and unsigned integers are read separately, so values above the qint64 maximum
        // still print exactly.
        return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    case Json::value_t::string:
        // Strings print without quotes.
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::array:
        return QLatin1Char('[') + detail::joined(value, [](const Json &e) { return jsonText(e); }) + QLatin1Char(']');
    case Json::value_t::object: {
        QStringList entries;
        // Keys are unquoted and follow the JSON object's own iteration order.
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry)
            entries.append(QString::fromStdString(entry.key()) + QStringLiteral(": ") + jsonText(entry.value()));
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Binary and discarded values fall through to the library's dump() text.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return QString::fromStdString(value.dump());
}
} // namespace rec
