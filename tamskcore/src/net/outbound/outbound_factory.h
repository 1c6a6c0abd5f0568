#pragma once

#include "net/outbound/outbound.h"

#include "config/core_config.h"

namespace tamsk::net {

// Builds the outbound of one proxy of the configuration. Throws system_error(NetErrc::badConfiguration) with the
// reason when this core cannot carry it (its kind, cipher or plugin).
OutboundPtr makeOutbound(const config::ProxyConfig &proxy);

// Why a proxy of a kind this core speaks (http, socks5, ss) cannot be carried as configured; nothing when it can.
// Nothing also for the kinds this core does not speak at all, and for trojan, vmess and vless, whose variants this
// core lacks (other transports, flows, alterId) are common in service profiles: those stay lines that refuse
// their connections, so that the rest of the profile loads.
std::optional<std::string> whyNotCarried(const config::ProxyConfig &proxy);

// The built-in outbounds every configuration has: "DIRECT", "REJECT" and "REJECT-DROP".
OutboundPtr builtinOutbound(std::string_view name);

} // namespace tamsk::net
