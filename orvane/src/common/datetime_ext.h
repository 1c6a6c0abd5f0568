#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace DateTimeExtension {

// "2024-05-01": the local date.
QString show(const QDateTime &dateTime);
// "2024-05-01 12:30:05": the local date and time to the second, 19 characters.
QString showFull(const QDateTime &dateTime);

// How long ago a moment was, in the coarsest whole unit that fits: years of 365 days, months of 30 days,
// days, hours, minutes; justNow below a minute and for a moment in the future.
struct LastUpdateAge
{
    enum class Kind
    {
        justNow,
        minutesAgo,
        hoursAgo,
        daysAgo,
        monthsAgo,
        yearsAgo,
    };

    Kind kind = Kind::justNow;
    qint64 count = 0;

    bool operator==(const LastUpdateAge &) const = default;
};

LastUpdateAge lastUpdateTimeDesc(const QDateTime &dateTime, const QDateTime &now = QDateTime::currentDateTime());

// The catalogue texts the age is shown with: justNow, and one counted text per unit.
struct LastUpdateTexts
{
    std::function<QString()> justNow;
    std::function<QString(qint64)> minutesAgo;
    std::function<QString(qint64)> hoursAgo;
    std::function<QString(qint64)> daysAgo;
    std::function<QString(qint64)> monthsAgo;
    std::function<QString(qint64)> yearsAgo;
};

QString lastUpdateTimeDesc(const QDateTime &dateTime, const LastUpdateTexts &texts,
                           const QDateTime &now = QDateTime::currentDateTime());

} // namespace DateTimeExtension
