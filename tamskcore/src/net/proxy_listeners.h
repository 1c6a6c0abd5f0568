#pragma once

#include "net/inbound/inbound_context.h"
#include "net/inbound/mixed_listener.h"
#include "net/io/io_context_pool.h"
#include "net/outbound/own_listeners.h"
#include "net/routing/routing_state.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tamsk::net {

// The listeners of the configured ports (mixed-port, port for HTTP, socks-port), and what they bound, for the
// dialers to leave alone.
class ProxyListeners
{
public:
    ProxyListeners(asio::io_context &control, IoContextPool &workers, std::shared_ptr<OwnListeners> ownListeners);

    void setContext(const std::shared_ptr<const InboundContext> &context);
    // Each on its port of `state` (stopped for port 0); the faults appended to `errors`.
    void bind(const RoutingState &state, std::string &errors);
    // Tells the dialers what they bound; nothing while `listening` is false.
    void record(const RoutingState &state, bool listening);
    void stop();
    // The bound mixed port; 0 when not listening.
    std::uint16_t mixedPort() const;

private:
    std::shared_ptr<OwnListeners> ownListeners_;
    std::unique_ptr<MixedListener> mixed_;
    std::unique_ptr<MixedListener> http_;
    std::unique_ptr<MixedListener> socks_;
};

} // namespace tamsk::net
