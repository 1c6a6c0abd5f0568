#pragma once

#include "net/inbound/inbound_context.h"

namespace tamsk::net {

// Which protocols a listener accepts.
enum class InboundProtocols
{
    mixed,
    httpOnly,
    socksOnly
};

// Serves one accepted client (from `peer`, with the socket options of a relayed connection already set, as
// the listener's sockets pass them on): tells SOCKS5 (first byte 0x05) from HTTP (anything else) and hands the
// connection to that protocol. Never throws; every failure ends just this connection.
awaitable<void> serveMixedClient(std::shared_ptr<const InboundContext> context, tcp::socket socket, tcp::endpoint peer,
                                 std::uint16_t inboundPort, InboundProtocols protocols = InboundProtocols::mixed);

} // namespace tamsk::net
