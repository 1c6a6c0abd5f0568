#pragma once

#include "net/inbound/inbound_context.h"
#include "net/io/read_buffer.h"

namespace tamsk::net {

// Serves a SOCKS5 client (RFC 1928), with user and password (RFC 1929) when the profile names users: CONNECT opens a
// tunnel, UDP ASSOCIATE a UDP association; BIND and malformed requests are answered with the matching failure reply and
// closed. `buffered` holds the bytes already read while telling the protocol apart.
awaitable<void> serveSocks5Client(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered);

} // namespace tamsk::net
