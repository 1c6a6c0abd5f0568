#pragma once

#include "net/io/tls_stream.h"
#include "net/protocol/websocket_stream.h"

#include <optional>

namespace tamsk::net {

// The layers between the TCP connection to a proxy server and the proxy protocol: TLS, WebSocket, or both
// (WebSocket inside TLS).
struct TransportSettings
{
    std::optional<TlsClientOptions> tls;
    std::optional<WebSocketRequest> webSocket;
};

// Builds the transport's layers over a connection to the server; throws as TlsStream and WebSocketStream do.
awaitable<StreamPtr> openTransport(StreamPtr toServer, const TransportSettings &settings);

} // namespace tamsk::net
