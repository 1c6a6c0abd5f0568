/*
 * Decides whether a snapshot's plan blocks connecting: no snapshot or plan, used-up traffic, then
 * the plan's own expiry test.
 */
#include "screens/account/subscription_expiry.h"

bool isSubscriptionExpired(const std::optional<BffMeResponse> &snapshot)
{
    if (!snapshot || !snapshot->subscription)
        return true;
    const BffSubscription &subscription = *snapshot->subscription;
    if (subscription.trafficLimitBytes > 0 && subscription.trafficUsedBytes >= subscription.trafficLimitBytes)
        return true;
    return subscription.isExpired();
}
