#pragma once

#include "net/io/asio_types.h"

#include <chrono>
#include <cstdint>

namespace tamsk::net {

// Whether the TCP sockets that hold local port `port` are all connections that are closing (TIME_WAIT,
// FIN_WAIT and the like) and there is at least one. Such leftovers of an earlier listener, in this process
// or in a core that ran before it, keep a plain bind of the port failing for up to a minute although no
// program uses it. Only Linux tells; elsewhere the answer is always no.
bool onlyLingeringConnectionsHold(std::uint16_t port);

// Whether only closing connections hold `port` and even SO_REUSEADDR cannot bind `address`:`port` because their
// sockets did not allow address reuse (another program's server or client that closed first): the port is free
// once they are gone, within `closingConnectionsLifetime`.
bool closingConnectionsBlock(const asio::ip::address &address, std::uint16_t port);

// Linux keeps a connection in TIME_WAIT this long (TCP_TIMEWAIT_LEN), with a margin for its timer.
constexpr auto closingConnectionsLifetime = std::chrono::seconds(62);

} // namespace tamsk::net
