/*
 * Dials a proxy server through its transport: a direct TCP connection, then the layers built by
 * openTransport.
 */
#include "net/outbound/transported_outbound.h"

#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"

namespace tamsk::net {

awaitable<StreamPtr> TransportedOutbound::dialServer(const DialContext &context) const
{
    if (!udp_)
        throwNetError(NetErrc::udpNotSupported, name() + " has UDP off");
    co_return co_await dialThroughTransport(context, server_, transport_);
}

awaitable<StreamPtr> dialThroughTransport(const DialContext &context, const Destination &server,
                                          const TransportSettings &transport)
{
    auto socket = co_await dialTcp(*context.resolver, server, context.options);
    StreamPtr stream = std::make_shared<TcpStream>(std::move(socket));
    // The layers get a time-out of their own (options.timeout), separate from the one dialTcp
    // spends on resolving and connecting.
    co_return co_await withTimeout(openTransport(std::move(stream), transport), context.options.timeout);
}

std::int64_t unixSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace tamsk::net
