/*
 * Turns a plan's prices in fen into the page's texts. One table of periods gives each key its
 * label and month count, and its row order is the order periods are offered in. Unknown keys fall
 * back to the key itself and to one month. Amounts are formatted with integer arithmetic only. The
 * extend date is counted from the later of now and the current expiry.
 */
#include "screens/purchase/purchase_pricing.h"

#include "services/bff_expiry.h"

namespace PurchasePricing {

namespace {

struct PeriodInfo
{
    const char *key;
    const char16_t *label;
    int months;
};

// Row order is the preference order: defaultPeriodForPlan takes the first row the plan has a price
// for, so year comes before half_year.
constexpr PeriodInfo kPeriods[] = {
    {"year", u"年付", 12},         {"half_year", u"半年付", 6}, {"two_year", u"二年付", 24},
    {"three_year", u"三年付", 36}, {"quarter", u"季付", 3},     {"month", u"月付", 1},
};

const PeriodInfo *periodInfo(const QString &period)
{
    for (const PeriodInfo &info : kPeriods) {
        if (period == QLatin1String(info.key))
            return &info;
    }
    return nullptr;
}

QString digitsGrouped(qint64 value)
{
    QString digits = QString::number(value);
    // Example: "1234567" gets a comma at 4, then at 1: "1,234,567". Only non-negative values are
    // passed in.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString yuan(qint64 fen, bool grouped)
{
    // Magnitude as unsigned so that the most negative value has one too.
    const quint64 magnitude = fen < 0 ? 0 - quint64(fen) : quint64(fen);
    // Example: −12345 fen → magnitude 12345, whole 123, remainder 45 → "-123.45"; 5 fen → "0.05".
    const quint64 whole = magnitude / 100;
    const QString wholeText = grouped ? digitsGrouped(qint64(whole)) : QString::number(whole);
    return (fen < 0 ? QStringLiteral("-") : QString()) + wholeText + QLatin1Char('.') +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

const QStringList &preferredPeriods()
{
    // The key list is built once, on the first call, from the table.
    static const QStringList keys = [] {
        QStringList list;
        for (const PeriodInfo &info : kPeriods)
            list << QLatin1String(info.key);
        return list;
    }();
    return keys;
}

QString periodLabel(const QString &period)
{
    const PeriodInfo *info = periodInfo(period);
    return info ? QString::fromUtf16(info->label) : period;
}

int periodMonths(const QString &period)
{
    const PeriodInfo *info = periodInfo(period);
    return info ? info->months : 1;
}

QStringList periodsForPlan(const BffPlan &plan)
{
    QStringList periods;
    for (const QString &key : preferredPeriods()) {
        if (plan.priceForPeriod(key))
            periods << key;
    }
    return periods;
}

std::optional<QString> defaultPeriodForPlan(const BffPlan &plan)
{
    const QStringList periods = periodsForPlan(plan);
    if (periods.isEmpty())
        return std::nullopt;
    return periods.first();
}

std::optional<BffOrderCheckResult> localCheck(const BffPlan *plan, const QString &period,
                                              const std::optional<BffCoupon> &coupon)
{
    if (!plan || period.isEmpty())
        return std::nullopt;
    const std::optional<qint64> price = plan->priceForPeriod(period);
    if (!price)
        return std::nullopt;
    // Without a coupon the discount is 0.
    return BffOrderCheckResult::forPrice(*price, coupon ? coupon->valueFen : 0);
}

QString formatFen(qint64 fen)
{
    return yuan(fen, true);
}

QString formatFenPlain(qint64 fen)
{
    return yuan(fen, false);
}

QString monthlyAverage(qint64 fen, int months)
{
    // Tenths of a yuan: fen / (10 × months), rounded half away from zero, in integers.
    const qint64 divisor = 10 * qint64(std::max(months, 1));
    const qint64 magnitude = (fen < 0 ? -fen : fen);
    // Example: 29900 fen over 12 months → divisor 120, (29900 + 60) / 120 = 249 tenths → "24.9". A
    // months value below 1 is treated as 1.
    const qint64 tenths = (magnitude + divisor / 2) / divisor;
    // The sign is dropped when the result rounds to zero: −4 fen over 1 month gives 0 tenths and
    // "0.0".
    return (fen < 0 && tenths > 0 ? QStringLiteral("-") : QString()) + QString::number(tenths / 10) + QLatin1Char('.') +
           QString::number(tenths % 10);
}

QString trafficText(qint64 trafficBytes)
{
    // Zero or negative traffic yields an empty text.
    if (trafficBytes < 1)
        return {};
    qint64 gigabytes = trafficBytes;
    // Values under 1,000,000,000 are printed as they are. From there, bytes are divided by 2^30,
    // rounded to nearest: 1,610,612,736 + 536,870,912 = 2,147,483,648 → 2.
    if (trafficBytes >= 1'000'000'000) {
        constexpr qint64 gib = qint64(1) << 30;
        gigabytes = (trafficBytes + gib / 2) / gib;
    }
    return QString::number(gigabytes) + QStringLiteral(" GB 每月");
}

QString extendDateText(const std::optional<QString> &expiresAt, const QString &period, const QDateTime &now)
{
    const std::optional<QDateTime> expiry = parseBffExpiresAt(expiresAt);
    // Counts from the expiry when it lies in the future, otherwise from now, both taken as a local
    // date.
    const QDate base = (expiry && *expiry > now ? *expiry : now).toLocalTime().date();
    const int months = periodMonths(period);
    // The day is kept and overflows into the following month (31 January + 1 month is 2 or 3 March).
    const int monthIndex = base.month() - 1 + months;
    // monthIndex is zero-based and carries whole years: month 11 plus 3 months gives monthIndex
    // 13, i.e. the next year's month 2.
    const QDate firstOfMonth(base.year() + monthIndex / 12, monthIndex % 12 + 1, 1);
    const QDate date = firstOfMonth.addDays(base.day() - 1);
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

} // namespace PurchasePricing
