#pragma once

#include "net/inbound/inbound_context.h"

#include <functional>
#include <vector>

namespace tamsk::net {

// How a tunnel ended before relaying, for the inbound's reply to its client.
enum class TunnelFailure
{
    none,
    rejected,
    unreachable,
    timedOut,
    refused
};

// Routes a TCP connection, dials its chain, records it in the tracker and hands it to a relay of its own
// (completing then, while the relay runs on). Replies to the client through `reply` once the outcome of the
// dial is known (TunnelFailure::none on success; the inbound writes its protocol's answer). `early` holds bytes
// the client already sent after its request. `bulkWriter`, where given, replaces the context's
// RelayOptions::bulkWriter for this connection.
awaitable<void> serveTunnel(const InboundContext &context, StreamPtr client, Metadata metadata,
                            std::vector<std::uint8_t> early, const std::function<awaitable<bool>(TunnelFailure)> &reply,
                            const asio::any_io_executor &bulkWriter = {});

TunnelFailure classifyFailure(const error_code &error);

} // namespace tamsk::net
