/*
 * Reads the subscription's expiry from its text form and compares it with the current local time.
 */
#include "services/bff_subscription.h"

#include "services/bff_expiry.h"

std::optional<QDateTime> BffSubscription::expireDateTime() const
{
    return parseBffExpiresAt(expiresAt);
}

bool BffSubscription::isExpired() const
{
    const std::optional<QDateTime> expiry = expireDateTime();
    return expiry && *expiry < QDateTime::currentDateTime();
}

ORVANE_RECORD_DEFINE(BffSubscription)
