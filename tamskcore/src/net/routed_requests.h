#pragma once

#include "net/engine_router.h"
#include "net/outbound/http_client.h"
#include "net/outbound/outbound.h"
#include "net/outbound/own_listeners.h"

#include <chrono>
#include <memory>
#include <string>

namespace tamsk::net {

// The engine's own requests, sent where the routing state in force says: delay tests and GETs for downloads, and
// the dial context every connection of that state uses.
class RoutedRequests
{
public:
    RoutedRequests(std::shared_ptr<EngineShared> shared, std::shared_ptr<OwnListeners> ownListeners);

    DialContext dialContext(const RoutingState &state) const;
    // The delay of a proxy or group (through its current choice) to `url` in milliseconds; -1 when it fails.
    awaitable<int> delay(std::string name, std::string url, std::chrono::milliseconds timeout) const;
    // A GET through `via` (a proxy or group name, DIRECT for none).
    awaitable<HttpGetResult> fetch(std::string url, std::string via, HttpGetOptions options) const;

private:
    RouteDecision resolve(const RoutingState &state, const std::string &name) const;

    std::shared_ptr<EngineShared> shared_;
    std::shared_ptr<OwnListeners> ownListeners_;
};

} // namespace tamsk::net
