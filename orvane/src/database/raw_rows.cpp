/*
 * Turns stored times into JSON as milliseconds since the epoch and back, and emits the record
 * definitions of the three raw row types.
 */
#include "database/raw_rows.h"

namespace raw_rows_detail {
Json EpochMillis::write(const QDateTime &time) const
{
    return time.isValid() ? Json(time.toMSecsSinceEpoch()) : Json(nullptr);
}

void EpochMillis::read(const Json &json, QDateTime &time) const
{
    // The time is read back as local time, so the instant matches what was written even if the
    // zone differs.
    time = QDateTime::fromMSecsSinceEpoch(rec::fromJson<qint64>(json), Qt::LocalTime);
}
} // namespace raw_rows_detail

ORVANE_RECORD_DEFINE(RawScript)
ORVANE_RECORD_DEFINE(RawRule)
ORVANE_RECORD_DEFINE(RawProfileRuleLink)
