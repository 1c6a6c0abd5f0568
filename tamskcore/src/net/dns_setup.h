#pragma once

#include "net/dns/dns_answerer.h"
#include "net/dns/dns_listener.h"
#include "net/engine_router.h"
#include "net/outbound/outbound.h"

#include <functional>
#include <memory>
#include <string>

namespace tamsk::net {

// The "dns" section of a routing state in the engine: its resolver, whose connections to servers go where the
// rules send them, the DNS listener's context and its address.
class DnsSetup
{
public:
    using DialContextOf = std::function<DialContext(const RoutingState &state)>;

    DnsSetup(std::shared_ptr<EngineShared> shared, std::shared_ptr<Router> router, DialContextOf dialContext,
             DnsListener &listener);

    // The resolver of the "dns" section, or null while the section is off. Keeps the fake addresses of the
    // resolver in force.
    std::shared_ptr<DnsResolver> makeResolver(const RoutingState &state) const;
    std::shared_ptr<const DnsContext> context(const RoutingState &state) const;
    // The DNS listener runs beside the others while the "dns" section enables it. Only an unusable address is
    // an error of the configuration (appended to `errors`).
    void bind(const RoutingState &state, std::string &errors);

private:
    std::shared_ptr<EngineShared> shared_;
    std::shared_ptr<Router> router_;
    DialContextOf dialContext_;
    DnsListener &listener_;
};

} // namespace tamsk::net
