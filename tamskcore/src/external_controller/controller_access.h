#pragma once

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>

// Who may use the external controller. It serves programs of the same machine: nothing is reachable from the
// LAN unless "allow-lan" is on, a page in a browser cannot reach it from another site, and with a "secret"
// every request must carry it as a bearer token.
namespace tamsk::external_controller {

struct ListenAddress
{
    std::string host; // an IP address
    std::uint16_t port = 0;
};

// "127.0.0.1:9090", "[::1]:9090", "0.0.0.0:9090" (":9090" is every interface). Only a loopback address unless
// `allowLan`; a fault naming the address otherwise, or for one that is not "address:port".
Result<ListenAddress> listenAddress(std::string_view configured, bool allowLan);

// The Authorization header carries "Bearer <secret>"; an empty secret admits everyone.
bool bearerAdmits(std::string_view authorization, std::string_view secret);

// A browser's Origin header: absent (not a browser page) or a page served from this machine's loopback
// addresses ("http://127.0.0.1:8080", "http://localhost", "http://[::1]:3000"). Anything else, "null" included,
// is a page of another site.
bool originAllowed(std::string_view origin);

// The Host header names an address, or "localhost": a page that reaches the controller under its own host name
// (its DNS pointed at this machine) is refused even where its browser sends no Origin.
bool hostAllowed(std::string_view host);

} // namespace tamsk::external_controller
