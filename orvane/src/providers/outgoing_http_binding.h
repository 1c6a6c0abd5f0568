#pragma once

#include "providers/subscription.h"

#include <vector>

class ProviderContainer;

// Keeps the outgoing-HTTP state (common/outgoing_http_state.h) in step with the settings cells: the mixed port and
// the global user agent of the core-configuration patch, and the system-proxy switch. Keep the subscriptions for
// the whole run.
std::vector<Subscription> bindOutgoingHttpState(ProviderContainer &container);
