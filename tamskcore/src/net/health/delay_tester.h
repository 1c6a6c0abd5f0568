#pragma once

#include "net/outbound/chain_dialer.h"
#include "net/protocol/url.h"

#include <string>

namespace tamsk::net {

struct DelayTestOptions
{
    Clock::duration timeout = std::chrono::milliseconds(5000);
    // Measure a second request on the same connection, leaving out connection set-up (unified-delay).
    bool unified = false;
    std::string userAgent = "TamskCore";
};

// A real HTTP(S) GET of `url` through `chain`: the time from the start to the response head in
// milliseconds (at least 1), or -1 when the request fails or does not finish within the time-out. Any HTTP
// answer counts as reaching the test page.
awaitable<int> measureDelay(const OutboundChain &chain, const Url &url, const DialContext &context,
                            const DelayTestOptions &options);

} // namespace tamsk::net
