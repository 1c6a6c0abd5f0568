#pragma once

#include "net/outbound/chain_dialer.h"
#include "net/routing/metadata.h"

#include <string>
#include <vector>

namespace tamsk::net {

// Where one connection goes and why.
struct RouteDecision
{
    OutboundChain chain;             // the outbounds to pass through, first hop first
    std::vector<std::string> chains; // for the connection record: the proxy used, then the groups that chose it
    std::string rule;                // the deciding rule's type ("DOMAIN-SUFFIX", "MATCH", ...), or the mode
    std::string rulePayload;
};

// Decides the outbound for each connection from its metadata. The inbounds call it once per TCP connection
// and once per new UDP destination; implementations must be safe to call from every worker thread.
class Router
{
public:
    virtual ~Router() = default;
    // May resolve the target's address for address rules; records it in `metadata`.
    virtual awaitable<RouteDecision> route(Metadata &metadata) = 0;
};

} // namespace tamsk::net
