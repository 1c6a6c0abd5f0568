/*
 * Pure helpers that turn a subscription's expiry, limit and usage into the card's texts and colour
 * choices; each takes `now` from its caller, so one drawing uses a single moment.
 */
#include "screens/account/account_status_rules.h"

#include <algorithm>

namespace AccountStatus {

namespace {

// Truncates toward zero: 119 seconds count as 1 minute.
qint64 wholeMinutesLeft(const QDateTime &expiry, const QDateTime &now)
{
    return now.secsTo(expiry) / 60;
}

// Used with non-negative values: 1441 minutes over 1440 gives (1441+1439)/1440 = 2.
qint64 divideRoundingUp(qint64 value, qint64 divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

QString displayPlanName(const std::optional<BffSubscription> &subscription)
{
    const QString name = subscription ? subscription->planName.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("普通套餐") : name;
}

bool isExpired(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    return expiry && *expiry < now;
}

int displayDaysLeft(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    if (!expiry || *expiry <= now)
        return 0;
    return int(std::max<qint64>(1, divideRoundingUp(wholeMinutesLeft(*expiry, now), 1440)));
}

std::optional<QString> remainingTimeText(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    if (!expiry || *expiry <= now)
        return std::nullopt;
    // Example: 23 h 30 min is 1410 minutes, rounded up to 24 hours, so the text switches to days
    // and reads "剩余 1 天"; 30 seconds left is 0 minutes, lifted to 1 hour.
    const qint64 hours = std::max<qint64>(1, divideRoundingUp(wholeMinutesLeft(*expiry, now), 60));
    if (hours >= 24)
        return QStringLiteral("剩余 %1 天").arg(displayDaysLeft(expiry, now));
    return QStringLiteral("剩余 %1 小时").arg(hours);
}

QString formatExpireDate(const QDateTime &expiry)
{
    const QDate date = expiry.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString statusLabel(bool expired, qint64 limit, qint64 used)
{
    if (expired)
        return QStringLiteral("已过期");
    if (limit < 1 || used < limit)
        return QStringLiteral("生效中");
    return QStringLiteral("流量耗尽");
}

bool chipInErrorColours(bool expired, bool hasExpiry, int daysLeft, qint64 limit, qint64 used)
{
    return expired || (limit >= 1 && used >= limit) || (hasExpiry && daysLeft < 15);
}

bool showsTimeLeft(int daysLeft)
{
    return daysLeft >= 1 && daysLeft <= 14;
}

} // namespace AccountStatus
