#include "net/inbound/mixed_listener.h"

#include "net/io/lingering_connections.h"
#include "net/io/on_context.h"
#include "net/io/tcp_stream.h"

#if defined(__linux__)
#include <sys/socket.h>
#endif

namespace tamsk::net {

// One listening socket, used only on the thread of `context`.
struct MixedListener::Socket
{
    Socket(asio::io_context &context, bool handOff) : context(context), socket(context), handOff(handOff) {}
    asio::io_context &context;
    tcp::acceptor socket;
    bool handOff; // hands each client to the next worker instead of serving it on `context`
    std::uint16_t port = 0;
};

// A move waiting for another program's closing connections to leave its port.
struct MixedListener::PortWait
{
    asio::ip::address address;
    std::uint16_t port = 0;
    bool calledOff = false;
};

struct MixedListener::Acceptor
{
    std::vector<std::shared_ptr<Socket>> sockets;
    asio::ip::address address;
    std::uint16_t requestedPort = 0;
    std::uint16_t boundPort = 0;
};

namespace {

#if defined(__linux__)
// Spreads the connections of one port over the workers' own sockets.
constexpr bool socketPerWorker = true;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
#else
constexpr bool socketPerWorker = false;
#endif

bool isResourceShortage(const error_code &ec)
{
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

int keepAliveSeconds(const std::shared_ptr<const InboundContext> &context)
{
    return context ? context->dial.options.keepAliveSeconds : 0;
}

} // namespace

MixedListener::MixedListener(asio::io_context &control, IoContextPool &workers, InboundProtocols protocols,
                             AwaitedMoveReport reportAwaitedMove)
    : control_(control), workers_(workers), protocols_(protocols), reportAwaitedMove_(std::move(reportAwaitedMove))
{
}

MixedListener::~MixedListener()
{
    stop();
}

std::shared_ptr<const InboundContext> MixedListener::context() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

void MixedListener::setContext(std::shared_ptr<const InboundContext> context)
{
    const int keepAlive = keepAliveSeconds(context);
    std::shared_ptr<Acceptor> acceptor;
    {
        std::lock_guard lock(mutex_);
        if (keepAliveSeconds(context_) != keepAlive)
            acceptor = acceptor_;
        context_ = std::move(context);
    }
    if (!acceptor)
        return;
    // Options for the connections accepted from now on (on the sockets' own threads, or here once stopped).
    for (const auto &socket : acceptor->sockets)
        closeOnContext(socket->context, [&] {
            if (socket->socket.is_open())
                tuneTcpSocket(socket->socket, keepAlive);
        });
}

std::uint16_t MixedListener::port() const
{
    std::lock_guard lock(mutex_);
    return acceptor_ ? acceptor_->boundPort : 0;
}

std::shared_ptr<MixedListener::Acceptor> MixedListener::open(const asio::ip::address &address, std::uint16_t port)
{
    // SO_REUSEADDR lets a listener take back a port while connections accepted on it linger in TIME_WAIT; but
    // it also lets it share a port another program has bound and does not listen on yet, and then the move
    // would be reported done on a port that is not ours. So only ports this listener served before get it at
    // once; any other port gets it only when a plain bind fails and nothing but closing connections (of a core
    // that ran before this one, say) hold the port.
    bool reuse = port != 0 && servedPorts_.contains(port);
    const int keepAlive = keepAliveSeconds(context());
    enum class Role
    {
        probe,   // bound and closed at once: fails as a listener would, while another socket holds the port
        handOff, // the only socket, handing its clients to the workers
        shared   // one of the workers' sockets on one port
    };
    auto bindOn = [&](asio::io_context &context, std::uint16_t bindPort, Role role) {
        return onContext(context, [&] {
            auto socket = std::make_shared<Socket>(context, role == Role::handOff);
            auto &acceptor = socket->socket;
            tcp::endpoint endpoint(address, bindPort);
            acceptor.open(endpoint.protocol());
            acceptor.set_option(tcp::acceptor::reuse_address(reuse));
#if defined(__linux__)
            if (role == Role::shared)
                acceptor.set_option(ReusePort(true));
#endif
            if (address.is_v6() && address.is_unspecified()) {
                error_code ignored;
                acceptor.set_option(asio::ip::v6_only(false), ignored);
            }
            acceptor.bind(endpoint);
            if (role == Role::probe) {
                acceptor.close();
                return socket;
            }
            acceptor.listen(asio::socket_base::max_listen_connections);
            // Connections accepted from here on inherit the options: once they linger (FIN_WAIT, TIME_WAIT)
            // they do not stop this listener from taking its port back after a stop; and each arrives with
            // the options of a relayed connection already set.
            acceptor.set_option(tcp::acceptor::reuse_address(true));
            tuneTcpSocket(acceptor, keepAlive);
            socket->port = acceptor.local_endpoint().port();
            return socket;
        });
    };
    // The first bind of the port, once more with SO_REUSEADDR when only closing connections stood in its way.
    auto bindFirst = [&](Role role) {
        try {
            return bindOn(control_, port, role);
        } catch (const system_error &e) {
            if (e.code() != asio::error::address_in_use || reuse || port == 0 || !onlyLingeringConnectionsHold(port))
                throw;
            reuse = true;
            return bindOn(control_, port, role);
        }
    };
    auto acceptor = std::make_shared<Acceptor>();
    acceptor->address = address;
    acceptor->requestedPort = port;
    if (!socketPerWorker) {
        acceptor->sockets.push_back(bindFirst(Role::handOff));
        acceptor->boundPort = acceptor->sockets.front()->port;
        return acceptor;
    }
    // Sockets that share a port let any other socket that asks share it too; so a named port is first bound
    // alone, which fails as ever while another socket (ours or another program's) holds it. (A chosen port is
    // never one that others share.)
    if (port != 0)
        bindFirst(Role::probe);
    try {
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            acceptor->sockets.push_back(bindOn(workers_.at(i), i == 0 ? port : acceptor->boundPort, Role::shared));
            acceptor->boundPort = acceptor->sockets.front()->port;
        }
    } catch (const system_error &) {
        closeSockets(*acceptor);
        throw;
    }
    return acceptor;
}

void MixedListener::start(const std::shared_ptr<Acceptor> &acceptor)
{
    servedPorts_.insert(acceptor->boundPort);
    for (const auto &socket : acceptor->sockets)
        asio::co_spawn(socket->context, acceptLoop(socket), asio::detached);
}

bool MixedListener::keepOnlyWaitFor(const asio::ip::address &address, std::uint16_t port)
{
    bool kept = false;
    closeOnContext(control_, [&] {
        if (wait_ && wait_->address == address && wait_->port == port) {
            kept = true;
            return;
        }
        if (wait_) {
            wait_->calledOff = true;
            if (port != 0 && reportAwaitedMove_)
                reportAwaitedMove_(wait_->port, AwaitedMoveEnd::calledOff, std::to_string(port));
        }
        wait_.reset();
    });
    return kept;
}

MixedListener::Listening MixedListener::listen(const asio::ip::address &address, std::uint16_t port)
{
    // A move is made here or by a wait, never by both at once.
    if (keepOnlyWaitFor(address, port))
        return Listening::stillAwaitingPort;
    std::uint16_t oldPort = 0;
    {
        std::lock_guard lock(mutex_);
        if (acceptor_ && acceptor_->address == address && port != 0 && acceptor_->requestedPort == port)
            return Listening::now;
        if (acceptor_)
            oldPort = acceptor_->boundPort;
    }
    // The kernel refuses the port to everyone until those connections are gone: the caller is not held up
    // for that (up to a minute), the old port serves meanwhile.
    if (port != 0 && port != oldPort && closingConnectionsBlock(address, port)) {
        auto wait = std::make_shared<PortWait>(PortWait{address, port});
        onContext(control_, [&] {
            wait_ = wait;
            asio::co_spawn(control_, awaitPort(wait), asio::detached);
            return 0;
        });
        return Listening::awaitingPort;
    }
    moveTo(address, port);
    return Listening::now;
}

awaitable<void> MixedListener::awaitPort(std::shared_ptr<PortWait> wait)
{
    constexpr auto pollInterval = std::chrono::milliseconds(500);
    const auto giveUp = Clock::now() + closingConnectionsLifetime;
    asio::steady_timer pause(control_);
    while (!wait->calledOff && Clock::now() < giveUp && closingConnectionsBlock(wait->address, wait->port)) {
        pause.expires_after(pollInterval);
        co_await pause.async_wait(asTuple);
    }
    if (wait->calledOff)
        co_return;
    wait_.reset();
    std::string fault;
    try {
        moveTo(wait->address, wait->port);
    } catch (const system_error &e) {
        fault = e.code().message();
    }
    if (reportAwaitedMove_)
        reportAwaitedMove_(wait->port, fault.empty() ? AwaitedMoveEnd::listening : AwaitedMoveEnd::failed, fault);
}

void MixedListener::moveTo(const asio::ip::address &address, std::uint16_t port)
{
    asio::ip::address oldAddress;
    std::uint16_t oldPort = 0;
    {
        std::lock_guard lock(mutex_);
        if (acceptor_) {
            oldAddress = acceptor_->address;
            oldPort = acceptor_->boundPort;
        }
    }
    // The old sockets go first: the new ones may need the same port on an overlapping address.
    closeCurrent();
    std::shared_ptr<Acceptor> fresh;
    try {
        fresh = open(address, port);
    } catch (const system_error &) {
        if (oldPort != 0) {
            try {
                auto restored = open(oldAddress, oldPort);
                {
                    std::lock_guard lock(mutex_);
                    acceptor_ = restored;
                }
                start(restored);
            } catch (const system_error &) {
            }
        }
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        acceptor_ = fresh;
    }
    start(fresh);
}

void MixedListener::stop()
{
    keepOnlyWaitFor({}, 0);
    closeCurrent();
}

void MixedListener::closeCurrent()
{
    std::shared_ptr<Acceptor> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(acceptor_);
    }
    if (old)
        closeSockets(*old);
}

void MixedListener::closeSockets(const Acceptor &acceptor)
{
    for (const auto &socket : acceptor.sockets)
        closeOnContext(socket->context, [&] {
            error_code ignored;
            socket->socket.close(ignored);
        });
}

awaitable<void> MixedListener::acceptLoop(std::shared_ptr<Socket> socket)
{
    auto backoff = std::chrono::milliseconds(10);
    asio::steady_timer pause(socket->context);
    while (socket->socket.is_open()) {
        auto &serving = socket->handOff ? workers_.next() : socket->context;
        // The peer's address comes with the connection: no separate lookup per client.
        tcp::endpoint peer;
        auto [ec, client] = co_await socket->socket.async_accept(serving, peer, asTuple);
        if (ec) {
            if (!socket->socket.is_open() || ec == asio::error::operation_aborted)
                co_return;
            if (isResourceShortage(ec)) {
                auto current = context();
                if (current && backoff == std::chrono::milliseconds(10))
                    current->write(config::LogLevel::Warning, "[Inbound] accept: " + ec.message() + "; backing off");
                pause.expires_after(backoff);
                co_await pause.async_wait(asTuple);
                backoff = std::min<std::chrono::milliseconds>(backoff * 2, std::chrono::seconds(1));
            }
            continue;
        }
        backoff = std::chrono::milliseconds(10);
        auto current = context();
        if (!current)
            continue;
        asio::co_spawn(serving, serveMixedClient(std::move(current), std::move(client), peer, socket->port, protocols_),
                       asio::detached);
    }
}

} // namespace tamsk::net
