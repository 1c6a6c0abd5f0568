#pragma once

#include "net/io/destination.h"
#include "net/io/host_resolver.h"
#include "net/outbound/own_listeners.h"

#include <vector>

namespace tamsk::net {

struct DialOptions
{
    // Race the resolved addresses, each a short head start after the previous (tcp-concurrent); otherwise
    // try them one after another.
    bool concurrent = true;
    Clock::duration attemptDelay = std::chrono::milliseconds(250);
    // In sequential mode, how long an address may stay silent before the next one joins.
    Clock::duration sequentialFallback = std::chrono::seconds(3);
    Clock::duration timeout = std::chrono::seconds(10); // resolution and connection together
    int keepAliveSeconds = 30;
};

// Why no connection to `target` may be made for a client ("127.0.0.1:7890 leads to this core's mixed-port,
// which it never dials for a client"), or nothing.
std::optional<std::string> ownListenerRefusal(const OwnListeners *listeners, const Destination &target,
                                              const tcp::endpoint &endpoint);

// Connects to the first of `endpoints` that answers (its endpoint into `connected` when given); the losers are
// closed. The socket is in non-blocking mode.
awaitable<tcp::socket> connectFirst(std::vector<tcp::endpoint> endpoints, const DialOptions &options,
                                    tcp::endpoint *connected = nullptr);

// Resolves (when needed) and connects directly to `destination` (the endpoint reached into `connected` when
// given); throws on failure or time-out, and NetErrc::rejected when every address found is one of
// `refused` (when given).
awaitable<tcp::socket> dialTcp(HostResolver &resolver, const Destination &destination, const DialOptions &options,
                               tcp::endpoint *connected = nullptr, const OwnListeners *refused = nullptr);

// Addresses in connection order: the families alternate, starting with the family of the first answer.
std::vector<asio::ip::address> interleaveFamilies(const std::vector<asio::ip::address> &addresses);

} // namespace tamsk::net
