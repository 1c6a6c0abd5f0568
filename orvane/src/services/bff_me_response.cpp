/*
 * Decides whether two account answers differ in what the account card shows, and defines the
 * record of BffMeResponse.
 */
#include "services/bff_me_response.h"

bool BffMeResponse::isSameRelevantData(const BffMeResponse &other) const
{
    // A different balance, or a subscription on only one side, is a difference; two absent
    // subscriptions are equal.
    if (balance != other.balance || subscription.has_value() != other.subscription.has_value()) {
        return false;
    }
    if (!subscription) {
        return true;
    }
    const BffSubscription &mine = *subscription;
    const BffSubscription &theirs = *other.subscription;
    return mine.trafficUsedBytes == theirs.trafficUsedBytes && mine.trafficLimitBytes == theirs.trafficLimitBytes &&
           mine.expiresAt == theirs.expiresAt && mine.planName == theirs.planName && mine.status == theirs.status;
}

ORVANE_RECORD_DEFINE(BffMeResponse)
