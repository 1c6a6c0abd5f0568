#pragma once

#include "net/outbound/outbound.h"

#include "config/core_config.h"

namespace tamsk::net {

// Builds the outbound of one proxy of the configuration. Throws system_error(NetErrc::badConfiguration) naming the
// proxy and the reason when this core cannot carry it (its kind, cipher or plugin).
OutboundPtr makeOutbound(const config::ProxyConfig &proxy);

// The built-in outbounds every configuration has: "DIRECT", "REJECT" and "REJECT-DROP".
OutboundPtr builtinOutbound(std::string_view name);

} // namespace tamsk::net
