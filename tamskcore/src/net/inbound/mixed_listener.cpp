#include "net/inbound/mixed_listener.h"

#include "net/io/lingering_connections.h"
#include "net/io/on_context.h"

namespace tamsk::net {

struct MixedListener::Acceptor
{
    explicit Acceptor(asio::io_context &context) : socket(context) {}
    tcp::acceptor socket;
    asio::ip::address address;
    std::uint16_t requestedPort = 0;
    std::uint16_t boundPort = 0;
};

namespace {

bool isResourceShortage(const error_code &ec)
{
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

} // namespace

MixedListener::MixedListener(asio::io_context &control, IoContextPool &workers, InboundProtocols protocols)
    : control_(control), workers_(workers), protocols_(protocols)
{
}

MixedListener::~MixedListener()
{
    stop();
}

void MixedListener::setContext(std::shared_ptr<const InboundContext> context)
{
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::uint16_t MixedListener::port() const
{
    std::lock_guard lock(mutex_);
    return acceptor_ ? acceptor_->boundPort : 0;
}

void MixedListener::listen(const asio::ip::address &address, std::uint16_t port)
{
    asio::ip::address oldAddress;
    std::uint16_t oldPort = 0;
    {
        std::lock_guard lock(mutex_);
        if (acceptor_ && acceptor_->address == address && port != 0 && acceptor_->requestedPort == port)
            return;
        if (acceptor_) {
            oldAddress = acceptor_->address;
            oldPort = acceptor_->boundPort;
        }
    }
    auto open = [this](const asio::ip::address &bindAddress, std::uint16_t bindPort) {
        // SO_REUSEADDR lets a listener take back a port while connections accepted on it linger in TIME_WAIT;
        // but it also lets it share a port another program has bound and does not listen on yet, and then the
        // move would be reported done on a port that is not ours. So only ports this listener served before get
        // it at once; any other port gets it only when a plain bind fails and nothing but closing connections
        // (of a core that ran before this one, say) hold the port.
        const bool servedBefore = bindPort != 0 && servedPorts_.contains(bindPort);
        auto acceptor = onContext(control_, [&] {
            auto acceptor = std::make_shared<Acceptor>(control_);
            tcp::endpoint endpoint(bindAddress, bindPort);
            const auto bindWithReuse = [&](bool reuse) {
                if (acceptor->socket.is_open())
                    acceptor->socket.close();
                acceptor->socket.open(endpoint.protocol());
                acceptor->socket.set_option(tcp::acceptor::reuse_address(reuse));
                if (bindAddress.is_v6() && bindAddress.is_unspecified()) {
                    error_code ignored;
                    acceptor->socket.set_option(asio::ip::v6_only(false), ignored);
                }
                error_code ec;
                acceptor->socket.bind(endpoint, ec);
                return ec;
            };
            error_code ec = bindWithReuse(servedBefore);
            if (ec == asio::error::address_in_use && !servedBefore && bindPort != 0 &&
                onlyLingeringConnectionsHold(bindPort))
                ec = bindWithReuse(true);
            if (ec)
                throw system_error(ec);
            acceptor->socket.listen(asio::socket_base::max_listen_connections);
            // Connections accepted from here on inherit the option, so that once they linger (FIN_WAIT,
            // TIME_WAIT) they do not stop this listener from taking its port back after a stop.
            acceptor->socket.set_option(tcp::acceptor::reuse_address(true));
            acceptor->address = bindAddress;
            acceptor->requestedPort = bindPort;
            acceptor->boundPort = acceptor->socket.local_endpoint().port();
            return acceptor;
        });
        servedPorts_.insert(acceptor->boundPort);
        return acceptor;
    };
    // The old socket goes first: the new one may need the same port on an overlapping address.
    stop();
    std::shared_ptr<Acceptor> fresh;
    try {
        fresh = open(address, port);
    } catch (const system_error &) {
        if (oldPort != 0) {
            try {
                auto restored = open(oldAddress, oldPort);
                std::lock_guard lock(mutex_);
                acceptor_ = restored;
                asio::co_spawn(control_, acceptLoop(restored), asio::detached);
            } catch (const system_error &) {
            }
        }
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        acceptor_ = fresh;
    }
    asio::co_spawn(control_, acceptLoop(fresh), asio::detached);
}

void MixedListener::stop()
{
    std::shared_ptr<Acceptor> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(acceptor_);
    }
    if (!old)
        return;
    closeOnContext(control_, [&] {
        error_code ignored;
        old->socket.close(ignored);
    });
}

awaitable<void> MixedListener::acceptLoop(std::shared_ptr<Acceptor> acceptor)
{
    auto backoff = std::chrono::milliseconds(10);
    asio::steady_timer pause(control_);
    while (acceptor->socket.is_open()) {
        auto &worker = workers_.next();
        auto [ec, socket] = co_await acceptor->socket.async_accept(worker, asTuple);
        if (ec) {
            if (!acceptor->socket.is_open() || ec == asio::error::operation_aborted)
                co_return;
            if (isResourceShortage(ec)) {
                std::shared_ptr<const InboundContext> context;
                {
                    std::lock_guard lock(mutex_);
                    context = context_;
                }
                if (context && backoff == std::chrono::milliseconds(10))
                    context->write(config::LogLevel::Warning, "[Inbound] accept: " + ec.message() + "; backing off");
                pause.expires_after(backoff);
                co_await pause.async_wait(asTuple);
                backoff = std::min<std::chrono::milliseconds>(backoff * 2, std::chrono::seconds(1));
            }
            continue;
        }
        backoff = std::chrono::milliseconds(10);
        std::shared_ptr<const InboundContext> context;
        {
            std::lock_guard lock(mutex_);
            context = context_;
        }
        if (!context)
            continue;
        asio::co_spawn(worker, serveMixedClient(std::move(context), std::move(socket), acceptor->boundPort, protocols_),
                       asio::detached);
    }
}

} // namespace tamsk::net
