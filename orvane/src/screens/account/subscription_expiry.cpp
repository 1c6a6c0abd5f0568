#include "screens/account/subscription_expiry.h"

#include "services/bff_service.h"

bool isSubscriptionExpired(const std::optional<BffMeResponse> &snapshot)
{
    const std::optional<BffMeResponse> &judged = snapshot ? snapshot : BffService::cachedMe();
    if (!judged || !judged->subscription)
        return true;
    const BffSubscription &subscription = *judged->subscription;
    if (subscription.trafficLimitBytes > 0 && subscription.trafficUsedBytes >= subscription.trafficLimitBytes)
        return true;
    return subscription.isExpired();
}
