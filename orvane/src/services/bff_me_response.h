#pragma once

#include "services/bff_subscription.h"

// The signed-in account, the answer of "/v3/client/me". The keys "id", "nickname" and "created_at" are ignored.
struct BffMeResponse
{
    QString email;
    qint64 balance = 0;
    std::optional<BffSubscription> subscription;

    ORVANE_RECORD(BffMeResponse, ORVANE_FIELD(email, "email", bffcodec::Text{}),
                  ORVANE_FIELD(balance, "balance", bffcodec::Int{}),
                  ORVANE_FIELD(subscription, "subscription", bffcodec::ObjectOrNone{}))

    // Whether what the account card shows is unchanged: the balances, and the subscriptions' usage, limit, expiry,
    // plan name and status (the e-mail and the plan id are not compared).
    bool isSameRelevantData(const BffMeResponse &other) const;
};
