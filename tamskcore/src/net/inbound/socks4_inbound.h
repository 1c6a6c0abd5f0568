#pragma once

#include "net/inbound/inbound_context.h"
#include "net/io/read_buffer.h"

namespace tamsk::net {

// Serves a SOCKS4 or SOCKS4a client: CONNECT to an address or (4a) a name opens a tunnel; BIND is refused,
// and so is every request while the profile names users (SOCKS4 carries no password).
// `buffered` holds the bytes already read while telling the protocol apart.
awaitable<void> serveSocks4Client(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered);

} // namespace tamsk::net
