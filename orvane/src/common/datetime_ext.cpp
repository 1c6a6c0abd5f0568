/*
 * Formats moments as local date text and buckets an age into its coarsest whole unit, which the
 * second overload turns into the caller's catalogue texts.
 */
#include "common/datetime_ext.h"

namespace DateTimeExtension {

QString show(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString showFull(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

LastUpdateAge lastUpdateTimeDesc(const QDateTime &dateTime, const QDateTime &now)
{
    using Kind = LastUpdateAge::Kind;
    // Whole seconds, truncated. A moment in the future gives a negative count that fails every
    // test below and ends as justNow.
    const qint64 seconds = dateTime.msecsTo(now) / 1000;
    const qint64 days = seconds / 86400;
    if (days >= 365) {
        // 400 days give 400 / 365 = 1 year; 364 days fall through to months, 364 / 30 = 12.
        return {Kind::yearsAgo, days / 365};
    }
    if (days >= 30) {
        return {Kind::monthsAgo, days / 30};
    }
    if (days >= 1) {
        return {Kind::daysAgo, days};
    }
    // Below one day: 7,200 seconds give hoursAgo 2, and 3,599 seconds give minutesAgo 59.
    if (seconds >= 3600) {
        return {Kind::hoursAgo, seconds / 3600};
    }
    if (seconds >= 60) {
        return {Kind::minutesAgo, seconds / 60};
    }
    return {Kind::justNow, 0};
}

QString lastUpdateTimeDesc(const QDateTime &dateTime, const LastUpdateTexts &texts, const QDateTime &now)
{
    using Kind = LastUpdateAge::Kind;
    const LastUpdateAge age = lastUpdateTimeDesc(dateTime, now);
    switch (age.kind) {
    case Kind::yearsAgo:
        return texts.yearsAgo(age.count);
    case Kind::monthsAgo:
        return texts.monthsAgo(age.count);
    case Kind::daysAgo:
        return texts.daysAgo(age.count);
    case Kind::hoursAgo:
        return texts.hoursAgo(age.count);
    case Kind::minutesAgo:
        return texts.minutesAgo(age.count);
    case Kind::justNow:
        break;
    }
    return texts.justNow();
}

} // namespace DateTimeExtension
