#pragma once

#include "net/inbound/inbound_context.h"
#include "net/io/read_buffer.h"

namespace tamsk::net {

// Serves a client that speaks HTTP to the proxy: CONNECT opens a tunnel; absolute-form requests
// ("GET http://host/path HTTP/1.1") are sent on in origin form, with the proxy's own headers removed, and the
// connection is kept alive across requests, also to other hosts (the upstream is redialed when the host
// changes). `buffered` holds the bytes already read while telling the protocol apart.
awaitable<void> serveHttpClient(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered);

} // namespace tamsk::net
