#pragma once

#include "net/outbound/session_packet_conn.h"

namespace tamsk::net {

// A vless UDP session: each datagram as a 2-byte big-endian length and the payload. A stream that ends, also
// inside a datagram, ends the session.
class VlessDatagramSession final : public DatagramSession
{
public:
    explicit VlessDatagramSession(StreamPtr stream) : stream_(std::move(stream)) {}

    awaitable<error_code> send(std::span<const std::uint8_t> payload) override;
    awaitable<IoResult> receive(std::span<std::uint8_t> buffer) override;
    void close() override;

private:
    StreamPtr stream_;
};

} // namespace tamsk::net
