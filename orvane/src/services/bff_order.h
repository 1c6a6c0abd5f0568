#pragma once

#include "models/record.h"
#include "services/bff_json_readers.h"

// One order of the account. Status 0 is pending, 1 cancelled, 2 completed. The period is a period key,
// "<key>_price" or another period name of the backend; the creation time is kept as the backend sent it.
struct BffOrder
{
    QString tradeNo;
    QString planId;
    QString planName;
    QString period;
    qint64 totalAmountFen = 0;
    qint64 status = 0;
    Json createdAt;

    ORVANE_RECORD(BffOrder, ORVANE_FIELD(tradeNo, "trade_no", bffcodec::Text{}),
                  ORVANE_FIELD(planId, "plan_id", bffcodec::Text{}),
                  ORVANE_FIELD(planName, "plan_name", bffcodec::Text{}),
                  ORVANE_FIELD(period, "period", bffcodec::Text{}),
                  ORVANE_FIELD(totalAmountFen, "total_amount", bffcodec::Amount{}),
                  ORVANE_FIELD(status, "status", bffcodec::Int{}), ORVANE_FIELD(createdAt, "created_at"))
};
