/*
 * Number helpers: a one-decimal text form, byte counts in binary units, and sizes scaled by a
 * process-wide text scale. The scale is one atomic value, so threads other than the one calling
 * setTextScale can read it. The ap and mAp forms without a scale argument read it at call time.
 */
#include "common/num_ext.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace {

std::atomic<double> currentTextScale{1.0};

double scaleFactor(double scale)
{
    // Halves the distance from 1: a scale of 1.2 gives 1.1, a scale of 0.8 gives 0.9.
    return (scale - 1) * 0.5 + 1;
}

} // namespace

namespace NumExt {

QString fixed(double number)
{
    QString text = QString::number(number, 'f', 1);
    if (text.contains(u'.')) {
        // The zeros are stripped only when a point is present, so "100" keeps its zeros; "12.0"
        // becomes "12." and then "12".
        while (text.endsWith(u'0')) {
            text.chop(1);
        }
        if (text.endsWith(u'.')) {
            text.chop(1);
        }
    }
    return text;
}

TrafficShow traffic(double bytes)
{
    static const std::array<QString, 5> units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
                                              QStringLiteral("GB"), QStringLiteral("TB")};
    std::size_t unit = 0;
    // For 1536 bytes, one division gives 1.5 and the result is "1.5" and "KB". At TB the loop
    // stops, so larger counts show as TB values of 1024 or more.
    while (bytes >= 1024 && unit + 1 < units.size()) {
        bytes /= 1024;
        ++unit;
    }
    return {fixed(bytes), units[unit]};
}

double textScale()
{
    return currentTextScale.load();
}

void setTextScale(double scale)
{
    currentTextScale.store(scale);
}

double ap(double number, double scale)
{
    return number * scaleFactor(scale);
}

double ap(double number)
{
    return ap(number, textScale());
}

double mAp(double number, double scale)
{
    // The factor is capped at 1: at scale 1.2, mAp(10) stays 10; at 0.8 it becomes 9.
    return number * std::min(scaleFactor(scale), 1.0);
}

double mAp(double number)
{
    return mAp(number, textScale());
}

} // namespace NumExt
