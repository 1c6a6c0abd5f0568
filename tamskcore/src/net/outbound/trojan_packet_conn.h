#pragma once

#include "net/outbound/outbound.h"

#include <vector>

namespace tamsk::net {

// Datagrams to any destination through one trojan UDP session (the packets of trojan_codec.h on its stream).
// A stream that ends or carries a packet that cannot be read fails the connection for good: every later call
// reports that error, so that its reader ends instead of retrying.
class TrojanPacketConn final : public PacketConn
{
public:
    explicit TrojanPacketConn(StreamPtr stream);
    ~TrojanPacketConn() override;

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override;
    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override;
    awaitable<error_code> waitReadable() override;
    void close() override;

private:
    StreamPtr stream_;
    std::vector<std::uint8_t> received_;
    std::size_t offset_ = 0;
    error_code failure_;
};

} // namespace tamsk::net
