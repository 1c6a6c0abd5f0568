/*
 * Turns the backend's expiry text into a local date and time. The number is read as seconds or
 * milliseconds by its size, and it is bounded before any multiplication.
 */
#include "services/bff_expiry.h"

#include "services/bff_json_readers.h"

namespace {

constexpr qint64 kLastSecondsValue = 10'000'000'000LL;
constexpr qint64 kMaxEpochMilliseconds = 8'640'000'000'000'000LL;

} // namespace

std::optional<QDateTime> parseBffExpiresAt(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<qint64> value = parseBffDecimalInteger(*text);
    if (!value) {
        return std::nullopt;
    }
    // Example: 1700000000 is at most 10,000,000,000, so it is read as seconds and becomes
    // 1700000000000 ms. 1700000000000 is above that and is read as milliseconds. Every negative
    // value is read as seconds.
    const bool seconds = *value <= kLastSecondsValue;
    // Compare before multiplying, so that a huge negative seconds value cannot overflow.
    const qint64 limit = seconds ? kMaxEpochMilliseconds / 1000 : kMaxEpochMilliseconds;
    if (*value > limit || *value < -limit) {
        return std::nullopt;
    }
    const qint64 milliseconds = seconds ? *value * 1000 : *value;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
}
