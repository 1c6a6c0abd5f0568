#pragma once

#include "net/outbound/outbound.h"

#include <nlohmann/json.hpp>

namespace tamsk::net {

// Builds an outbound from one proxy definition of the configuration dialect, e.g.
//   {"name": "hk", "type": "ss", "server": "h.example", "port": 8388, "cipher": "aes-256-gcm",
//    "password": "...", "udp": true}
//   {"name": "corp", "type": "http", "server": "p.example", "port": 443, "username": "u", "password": "p",
//    "tls": true, "skip-cert-verify": false, "sni": "p.example", "headers": {"X-Token": "t"}}
//   {"name": "s5", "type": "socks5", "server": "127.0.0.1", "port": 1080, "username": "u", "password": "p",
//    "udp": true}
// plus "direct" and "reject". Throws system_error(NetErrc::badConfiguration) with a message naming the
// proxy and the key when the definition cannot be used.
OutboundPtr makeOutbound(const nlohmann::json &definition);

// The built-in outbounds every configuration has: "DIRECT", "REJECT" and "REJECT-DROP".
OutboundPtr builtinOutbound(std::string_view name);

} // namespace tamsk::net
