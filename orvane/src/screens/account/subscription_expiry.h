#pragma once

// Whether the account may connect: the plan test shared by the power button, its toggle and the game-mode chip.

#include "services/bff_me_response.h"

#include <optional>

// True when the account has no plan, the plan's traffic is used up (a limit above 0 and used at least the limit) or
// its expiry lies before now. Without a snapshot the plan counts as expired.
bool isSubscriptionExpired(const std::optional<BffMeResponse> &snapshot);
