#pragma once

#include "models/record.h"
#include "services/bff_json_readers.h"

#include <QDateTime>

// The account's plan, as "/v3/client/me" reports it under "subscription".
struct BffSubscription
{
    QString planId;
    QString planName;
    std::optional<QString> expiresAt;
    qint64 trafficLimitBytes = 0;
    qint64 trafficUsedBytes = 0;
    std::optional<QString> status;

    ORVANE_RECORD(BffSubscription, ORVANE_FIELD(planId, "plan_id", bffcodec::Text{}),
                  ORVANE_FIELD(planName, "plan_name", bffcodec::Text{}),
                  ORVANE_FIELD(expiresAt, "expires_at", bffcodec::Text{}),
                  ORVANE_FIELD(trafficLimitBytes, "traffic_limit_bytes", bffcodec::Int{}),
                  ORVANE_FIELD(trafficUsedBytes, "traffic_used_bytes", bffcodec::Int{}),
                  ORVANE_FIELD(status, "status", bffcodec::Text{}))

    // The expiry as a local date and time; none when it is missing or unreadable.
    std::optional<QDateTime> expireDateTime() const;
    // True only when the expiry is readable and lies in the past.
    bool isExpired() const;
};
