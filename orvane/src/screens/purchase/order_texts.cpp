/*
 * Turns order fields into the history's words and colours. Status codes become a text and a
 * colour, and a stored period key becomes a bare key for a new order or a label. A creation time
 * becomes local time.
 */
#include "screens/purchase/order_texts.h"

#include "screens/purchase/purchase_pricing.h"

#include <QDateTime>

namespace OrderTexts {

namespace {

constexpr auto kPriceSuffix = QLatin1String("_price");

} // namespace

QString statusText(qint64 status)
{
    switch (status) {
    case 0:
        return QStringLiteral("待支付");
    case 1:
        return QStringLiteral("已取消");
    case 2:
        return QStringLiteral("已完成");
    default:
        return QStringLiteral("未知");
    }
}

QColor statusColor(qint64 status)
{
    if (status == 0)
        return QColor(0xFFFF9800);
    if (status == 2)
        return QColor(0xFF4CAF50);
    return QColor(0xFF9E9E9E);
}

QString periodParam(const QString &period)
{
    // "two_year_price" is chopped to "two_year", which is returned if listed; otherwise
    // "two_year_price" comes back as given.
    const QString bare = period.endsWith(kPriceSuffix) ? period.chopped(kPriceSuffix.size()) : period;
    return PurchasePricing::preferredPeriods().contains(bare) ? bare : period;
}

QString periodLabel(const QString &period)
{
    if (period == QLatin1String("onetime_price"))
        return QStringLiteral("一次性");
    const QString key = periodParam(period);
    // An unlisted key returns the stored text, not the stripped one.
    if (!PurchasePricing::preferredPeriods().contains(key))
        return period;
    // This page says "两年付" where the purchase page says "二年付".
    if (key == QLatin1String("two_year"))
        return QStringLiteral("两年付");
    return PurchasePricing::periodLabel(key);
}

QString timestamp(const Json &value)
{
    qint64 number = 0;
    if (value.is_null())
        return QStringLiteral("—");
    if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        if (!ok)
            number = 0;
    } else {
        // Any other JSON kind, such as a float or an object, is printed as its raw JSON.
        return QString::fromStdString(value.dump());
    }
    if (number == 0)
        return QStringLiteral("—");
    // Below 10^12 the value counts as seconds: 86400 becomes 86400000 ms, while 86400000000000 is
    // kept as milliseconds.
    const qint64 millis = number < 1'000'000'000'000 ? number * 1000 : number;
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace OrderTexts
