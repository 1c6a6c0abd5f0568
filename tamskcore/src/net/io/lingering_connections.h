#pragma once

#include <cstdint>

namespace tamsk::net {

// Whether the TCP sockets that hold local port `port` are all connections that are closing (TIME_WAIT,
// FIN_WAIT and the like) and there is at least one. Such leftovers of an earlier listener, in this process
// or in a core that ran before it, keep a plain bind of the port failing for up to a minute although no
// program uses it. Only Linux tells; elsewhere the answer is always no.
bool onlyLingeringConnectionsHold(std::uint16_t port);

} // namespace tamsk::net
