#pragma once

#include "net/io/asio_types.h"

#include <cstdint>

namespace tamsk::net {

// Whether the TCP sockets that hold local port `port` are all connections that are closing (TIME_WAIT,
// FIN_WAIT and the like) and there is at least one. Such leftovers of an earlier listener, in this process
// or in a core that ran before it, keep a plain bind of the port failing for up to a minute although no
// program uses it. Only Linux tells; elsewhere the answer is always no.
bool onlyLingeringConnectionsHold(std::uint16_t port);

// Waits while only closing connections hold `port` and even SO_REUSEADDR cannot bind `address`:`port` because
// their sockets did not allow address reuse (another program's server or client that closed first): the port is
// free once they are gone, within the 60 s a connection stays in TIME_WAIT. Returns at once in every other case.
void awaitClosingConnectionsOf(const asio::ip::address &address, std::uint16_t port);

} // namespace tamsk::net
