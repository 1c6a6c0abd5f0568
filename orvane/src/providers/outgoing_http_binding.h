#pragma once

#include "providers/subscription.h"

#include <vector>

class ProviderContainer;

// Keeps the outgoing-HTTP state (common/outgoing_http_state.h) in step with the state cells: the mixed port and the
// global user agent of the core-configuration patch, the system-proxy switch, and whether the proxy runs
// (isStartProvider). Keep the subscriptions for the whole run.
std::vector<Subscription> bindOutgoingHttpState(ProviderContainer &container);
