#pragma once

#include "net/inbound/inbound_context.h"
#include "net/inbound/mixed_inbound.h"
#include "net/io/io_context_pool.h"

#include <memory>
#include <mutex>
#include <set>

namespace tamsk::net {

// One listening port. Where the system lets several sockets share a port (SO_REUSEPORT), every worker
// listens on it with a socket of its own and serves what it accepts itself: the system spreads the
// connections, and none crosses threads. Elsewhere one socket accepts on the control context and hands each
// client to the next worker. When accept fails for lack of descriptors or memory (EMFILE, ENFILE, ENOBUFS,
// ENOMEM) it backs off (10 ms doubling to 1 s) instead of spinning, and resumes by itself. Safe to drive from
// any thread.
class MixedListener
{
public:
    MixedListener(asio::io_context &control, IoContextPool &workers, InboundProtocols protocols);
    ~MixedListener();

    // Binds (or rebinds when the address or port changed). Port 0 picks a free port. Throws system_error
    // when the address cannot be bound; the previous binding is restored in that case when possible.
    void listen(const asio::ip::address &address, std::uint16_t port);
    void stop();
    // The bound port, 0 when not listening.
    std::uint16_t port() const;
    bool listening() const
    {
        return port() != 0;
    }

    // The context for connections accepted from now on.
    void setContext(std::shared_ptr<const InboundContext> context);

private:
    struct Acceptor;
    struct Socket;
    std::shared_ptr<Acceptor> open(const asio::ip::address &address, std::uint16_t port);
    void start(const std::shared_ptr<Acceptor> &acceptor);
    static void closeSockets(const Acceptor &acceptor);
    awaitable<void> acceptLoop(std::shared_ptr<Socket> socket);
    std::shared_ptr<const InboundContext> context() const;

    asio::io_context &control_;
    IoContextPool &workers_;
    InboundProtocols protocols_;
    mutable std::mutex mutex_;
    std::shared_ptr<Acceptor> acceptor_;
    std::shared_ptr<const InboundContext> context_;
    std::set<std::uint16_t> servedPorts_; // touched only by listen(), which the engine serialises
};

} // namespace tamsk::net
