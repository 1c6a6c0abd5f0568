#include "database/raw_rows.h"

namespace raw_rows_detail {
Json EpochMillis::write(const QDateTime &time) const
{
    return time.isValid() ? Json(time.toMSecsSinceEpoch()) : Json(nullptr);
}

Json EpochMillis::write(const std::optional<QDateTime> &time) const
{
    return time ? write(*time) : Json(nullptr);
}

void EpochMillis::read(const Json &json, QDateTime &time) const
{
    time = QDateTime::fromMSecsSinceEpoch(rec::fromJson<qint64>(json), Qt::LocalTime);
}

void EpochMillis::read(const Json &json, std::optional<QDateTime> &time) const
{
    QDateTime read;
    this->read(json, read);
    time = read;
}
} // namespace raw_rows_detail

ORVANE_RECORD_DEFINE(RawProfile)
ORVANE_RECORD_DEFINE(RawScript)
ORVANE_RECORD_DEFINE(RawRule)
ORVANE_RECORD_DEFINE(RawProfileRuleLink)
