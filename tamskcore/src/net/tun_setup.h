#pragma once

#include "common/result.h"
#include "net/dns/dns_listener.h"
#include "net/engine_router.h"
#include "net/inbound/inbound_context.h"
#include "net/io/io_context_pool.h"
#include "net/tun/dns_hijack.h"
#include "net/tun/tun_service.h"

#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// TUN in the engine, routed like the mixed port: its DNS hijack, kept while its targets stay (it remembers the
// names of addresses), and the ways its stack reaches the DNS listener and the fake addresses.
class TunSetup
{
public:
    TunSetup(std::shared_ptr<EngineShared> shared, DnsListener &dns, TunService &tun, IoContextPool &workers);

    // Starts, changes or stops TUN as `state`'s settings say; its stack runs on one of the workers, the bulk uploads
    // of its connections are sent on the others.
    Result<void> apply(const RoutingState &state, std::shared_ptr<const InboundContext> context);

private:
    std::shared_ptr<EngineShared> shared_;
    DnsListener &dns_;
    TunService &tun_;
    IoContextPool &workers_;
    std::shared_ptr<DnsHijack> hijack_;
    std::vector<std::string> hijackTargets_;
};

} // namespace tamsk::net
