#pragma once

#include "net/outbound/outbound.h"
#include "net/routing/chain_resolver.h"
#include "net/routing/engine_configuration.h"
#include "net/routing/geo_data.h"
#include "net/routing/router.h"
#include "net/routing/rule_provider.h"
#include "net/routing/rule_set.h"

#include <map>
#include <memory>

namespace tamsk::net {

// One applied configuration in its compiled form: immutable, shared by every connection routed with it.
struct RoutingState
{
    std::shared_ptr<const config::CoreConfig> config;
    config::RuntimeSettings settings;
    EngineTuning tuning;
    std::map<std::string, OutboundPtr> outbounds; // the proxies and the built-ins
    std::shared_ptr<const RuleSet> rules;
    std::map<std::string, std::shared_ptr<RuleProvider>> providers;
    std::shared_ptr<const GeoData> geo;
    std::vector<std::string> warnings;

    DialOptions dialOptions() const;

    // The concrete chain behind a rule target, proxy or group name. Throws system_error(NetErrc::noRoute)
    // for a name that is neither a group of `resolver` nor a proxy or built-in.
    RouteDecision resolveTarget(const std::string &name, const ChainResolver *resolver) const;
};

// Compiles a configuration. Providers of `previous` with an unchanged definition are taken over with their
// content; new file providers and cached http provider files are read at once. A proxy this core cannot carry
// becomes an outbound that refuses its connections, with a warning. Throws system_error(NetErrc::badConfiguration)
// naming the first problem the configuration's checks cannot see (an unreadable provider file, a regular
// expression that does not compile).
std::shared_ptr<RoutingState> buildRoutingState(const EngineConfiguration &configuration, const RoutingState *previous);

} // namespace tamsk::net
