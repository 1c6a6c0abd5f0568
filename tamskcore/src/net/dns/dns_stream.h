#pragma once

#include "net/io/stream.h"

#include <functional>
#include <vector>

namespace tamsk::net {

// The answer to one DNS message that came over TCP; empty when the message gets none.
using DnsStreamAnswer = std::function<awaitable<std::vector<std::uint8_t>>(std::vector<std::uint8_t> query)>;

// Serves DNS over TCP on `stream`: queries, each behind its two-byte length and several on one connection,
// are answered in turn until the client closes, stays quiet for `idleTimeout`, or sends a message that gets
// no answer (not a DNS client). Never throws; the caller closes the stream.
awaitable<void> serveDnsStream(Stream &stream, DnsStreamAnswer answer, Clock::duration idleTimeout);

} // namespace tamsk::net
