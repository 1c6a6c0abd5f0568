#pragma once

#include "models/record.h"
#include "services/bff_json_readers.h"

#include <QMap>

// A plan on sale. `prices` holds, in fen, the periods the plan prices: "month", "quarter", "half_year", "year",
// "two_year", "three_year", read from "<key>_price". The traffic comes from "transfer_enable", else from
// "traffic_limit_bytes". The purchase page lists plans by ascending `sort`.
struct BffPlan
{
    QString id;
    QString name;
    QMap<QString, qint64> prices;
    qint64 trafficBytes = 0;
    qint64 sort = 0;

    ORVANE_RECORD(BffPlan, ORVANE_FIELD(id), ORVANE_FIELD(name), ORVANE_FIELD(prices), ORVANE_FIELD(trafficBytes),
                  ORVANE_FIELD(sort))

    std::optional<qint64> priceForPeriod(const QString &period) const;
};

// The answer of "/v3/client/plan/fetch_v2": every object element of "plans", in order; other elements are skipped,
// and a missing or non-array "plans" gives no plans.
struct BffPlansResponse
{
    QList<BffPlan> plans;

    ORVANE_RECORD(BffPlansResponse, ORVANE_FIELD(plans))
};

// The period keys in the order the backend's price keys are read.
const QStringList &bffPeriodKeys();
