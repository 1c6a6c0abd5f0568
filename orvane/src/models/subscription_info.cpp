/*
 * Parses the subscription-userinfo header into four quota figures. formHString splits the header
 * into items at ';' and splits each item at '='. It takes the part before the first '=' as the key
 * and the next part as the value, which readInteger converts. readInteger accepts signed decimal
 * or "0x" hexadecimal and refuses anything outside the qint64 range.
 */
#include "models/subscription_info.h"

#include <QHash>
#include <QStringList>

#include <cctype>
#include <limits>

namespace {
// A decimal integer with an optional sign, or "0x" hexadecimal, with blanks around it; none for anything else and
// for values beyond 64 bits.
std::optional<qint64> readInteger(const QString &text)
{
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        // The sign is removed before the base prefix, so "-0x10" reads as -16.
        negative = digits.front() == QLatin1Char('-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : std::as_const(digits)) {
        const char16_t unit = c.unicode();
        // Every remaining character must be an ASCII digit of the base, so "1 2", "1.5" and
        // non-ASCII digits give none.
        const bool valid = unit < 0x80 && (base == 10 ? std::isdigit(unit) : std::isxdigit(unit));
        if (!valid)
            return std::nullopt;
    }
    bool ok = false;
    const quint64 magnitude = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > largest + 1)
            return std::nullopt;
        // "-9223372036854775808" has magnitude largest + 1, which -qint64(magnitude) cannot
        // represent, so the minimum is returned directly.
        return magnitude == largest + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > largest)
        return std::nullopt;
    return qint64(magnitude);
}
} // namespace

SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString> &header)
{
    if (!header)
        return {};
    QHash<QString, std::optional<qint64>> values;
    for (const QString &rawItem : header->split(QLatin1Char(';'))) {
        // "a=1=2" splits into three parts; only "1" is read and the rest is ignored.
        const QStringList parts = rawItem.trimmed().split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        // insert replaces an earlier entry with the same key, even with none: "total=5; total=x"
        // leaves total at 0.
        values.insert(parts.at(0), readInteger(parts.at(1)));
    }
    // A key that is missing, or whose value was unusable, yields an empty optional and so 0.
    const auto figure = [&](const QString &key) { return values.value(key).value_or(0); };
    return {figure(QStringLiteral("upload")), figure(QStringLiteral("download")), figure(QStringLiteral("total")),
            figure(QStringLiteral("expire"))};
}

ORVANE_RECORD_DEFINE(SubscriptionInfo)
