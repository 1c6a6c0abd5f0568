/*
 * Wraps a stream to a proxy server in its configured layers, TLS first and WebSocket over it,
 * skipping any layer that is not set.
 */
#include "net/outbound/transport.h"

namespace tamsk::net {

awaitable<StreamPtr> openTransport(StreamPtr toServer, const TransportSettings &settings)
{
    StreamPtr stream = std::move(toServer);
    if (settings.tls)
        stream = co_await TlsStream::connect(std::move(stream), *settings.tls);
    if (settings.webSocket)
        stream = co_await WebSocketStream::connect(std::move(stream), *settings.webSocket);
    co_return stream;
}

} // namespace tamsk::net
