#pragma once

#include "net/io/asio_types.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The helper service's port: it serves `ping` to anyone and, on Windows, starts cores for the caller it sees.
inline constexpr std::uint16_t helperServicePort = 47890;

// Where this core listens (its proxy listeners, the controller, the DNS listener) and the helper service's
// port: no connection the core makes for a client may reach them. Through the core any local user would
// otherwise reach them from the core's own user and address, past their own checks: the helper would take the
// request for the core's user's. Listeners on every interface are reached through any address of this machine.
// Safe on any thread.
class OwnListeners
{
public:
    OwnListeners();

    // Replaces the endpoints listed under `role` ("mixed-port", "external-controller", ...).
    void set(const std::string &role, std::vector<tcp::endpoint> endpoints);
    // The role of the listener a connection to `target` would reach, or nothing.
    std::optional<std::string> reachedBy(const tcp::endpoint &target) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<tcp::endpoint>, std::less<>> listeners_;
};

} // namespace tamsk::net
