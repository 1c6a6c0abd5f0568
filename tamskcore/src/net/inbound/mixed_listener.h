#pragma once

#include "net/inbound/inbound_context.h"
#include "net/inbound/mixed_inbound.h"
#include "net/io/io_context_pool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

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
    enum class AwaitedMoveEnd
    {
        listening,
        failed,
        calledOff // by a listen() to another port
    };
    // How a move that waited for its port ended: the port, the end, and the fault (failed) or the port asked for
    // instead (calledOff). Called on the control context.
    using AwaitedMoveReport = std::function<void(std::uint16_t port, AwaitedMoveEnd end, const std::string &detail)>;

    MixedListener(asio::io_context &control, IoContextPool &workers, InboundProtocols protocols,
                  AwaitedMoveReport reportAwaitedMove = {});
    ~MixedListener();

    enum class Listening
    {
        now,
        awaitingPort,      // this call began waiting for the port
        stillAwaitingPort, // an earlier call did
    };
    // Binds (or rebinds when the address or port changed). Port 0 picks a free port. Throws system_error
    // when the address cannot be bound; the previous binding is restored in that case when possible. When
    // another program's closing connections hold the port beyond what address reuse lets us share, the move
    // waits on the control context for them to go (at most closingConnectionsLifetime), the old port serving
    // meanwhile, and ends with the report. The next listen() to another port or stop() calls it off.
    Listening listen(const asio::ip::address &address, std::uint16_t port);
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
    struct PortWait;
    // Whether a wait for `address`:`port` runs; any other wait is called off (and reported, unless `port` is 0).
    bool keepOnlyWaitFor(const asio::ip::address &address, std::uint16_t port);
    awaitable<void> awaitPort(std::shared_ptr<PortWait> wait);
    void moveTo(const asio::ip::address &address, std::uint16_t port);
    void closeCurrent();
    std::shared_ptr<Acceptor> open(const asio::ip::address &address, std::uint16_t port);
    void start(const std::shared_ptr<Acceptor> &acceptor);
    static void closeSockets(const Acceptor &acceptor);
    awaitable<void> acceptLoop(std::shared_ptr<Socket> socket);
    std::shared_ptr<const InboundContext> context() const;

    asio::io_context &control_;
    IoContextPool &workers_;
    InboundProtocols protocols_;
    AwaitedMoveReport reportAwaitedMove_;
    std::shared_ptr<PortWait> wait_; // touched only on the control context
    mutable std::mutex mutex_;
    std::shared_ptr<Acceptor> acceptor_;
    std::shared_ptr<const InboundContext> context_;
    // Touched only by listen(), which the engine serialises, and by an awaited move, which listen() calls off first.
    std::set<std::uint16_t> servedPorts_;
};

} // namespace tamsk::net
