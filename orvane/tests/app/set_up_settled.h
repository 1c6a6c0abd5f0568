#pragma once

#include "common/debouncer.h"
#include "providers/loading_provider.h"
#include "providers/provider_container.h"

// Nothing a set-up of the core's configuration started is still to come: its loading flag is down (after the groups'
// refresh) and no debounced step after it waits (the live settings, a choice of a line, a refresh of the groups).
inline bool setUpSettled(ProviderContainer &container)
{
    return !container.read(loadingProvider(LoadingTag::proxies)) && !debouncer().isPending(FunctionTag::applyProfile) &&
           !debouncer().isPending(FunctionTag::updateConfig) && !debouncer().isPending(FunctionTag::changeProxy) &&
           !debouncer().isPending(FunctionTag::updateGroups);
}
