#pragma once

#include "net/inbound/inbound_context.h"
#include "net/inbound/mixed_listener.h"
#include "net/io/io_context_pool.h"
#include "net/outbound/own_listeners.h"
#include "net/routing/routing_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tamsk::net {

// The listeners of the configured ports (mixed-port, port for HTTP, socks-port), and what they bound, for the
// dialers to leave alone.
class ProxyListeners
{
public:
    // A move that waited for its port ended, or another port called it off: what happened, for the log, and
    // whether it failed. Called on the control context.
    using AwaitedMoveReport = std::function<void(const std::string &text, bool failed)>;

    ProxyListeners(asio::io_context &control, IoContextPool &workers, std::shared_ptr<OwnListeners> ownListeners,
                   AwaitedMoveReport reportAwaitedMove);

    void setContext(const std::shared_ptr<const InboundContext> &context);
    // Each on its port of `state` (stopped for port 0); the faults appended to `errors`, and to `awaited` what
    // this call left waiting for a port that other programs' closing connections hold.
    void bind(const RoutingState &state, std::string &errors, std::string &awaited);
    // Tells the dialers what they bound; nothing while `listening` is false.
    void record(const RoutingState &state, bool listening);
    void stop();
    // The bound mixed port; 0 when not listening.
    std::uint16_t mixedPort() const;

private:
    std::unique_ptr<MixedListener> makeListener(asio::io_context &control, IoContextPool &workers,
                                                InboundProtocols protocols, const char *key);

    AwaitedMoveReport reportAwaitedMove_;
    std::shared_ptr<OwnListeners> ownListeners_;
    std::unique_ptr<MixedListener> mixed_;
    std::unique_ptr<MixedListener> http_;
    std::unique_ptr<MixedListener> socks_;
};

} // namespace tamsk::net
