#pragma once

#include "net/outbound/outbound.h"

#include <deque>
#include <map>

namespace tamsk::net {

// A datagram session to one destination, as vmess and vless carry UDP: one proxy session per destination.
class DatagramSession
{
public:
    virtual ~DatagramSession() = default;
    virtual awaitable<error_code> send(std::span<const std::uint8_t> payload) = 0;
    // One whole datagram into `buffer` (cut to its size).
    virtual awaitable<IoResult> receive(std::span<std::uint8_t> buffer) = 0;
    virtual void close() = 0;
};

class DatagramSessionFactory
{
public:
    virtual ~DatagramSessionFactory() = default;
    virtual awaitable<std::unique_ptr<DatagramSession>> open(const Destination &destination) = 0;
};

// A PacketConn over per-destination sessions: the first datagram to a destination opens its session, whose
// answers join one queue for receive(). Bounded: at most 64 sessions (the oldest closes for a new one) and 256
// waiting datagrams (more are dropped, as UDP may).
class SessionPacketConn final : public PacketConn
{
public:
    SessionPacketConn(asio::any_io_executor executor, std::shared_ptr<DatagramSessionFactory> factory);
    ~SessionPacketConn() override;

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override;
    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override;
    awaitable<error_code> waitReadable() override;
    void close() override;

private:
    struct State;
    static awaitable<void> readLoop(std::shared_ptr<State> state, std::string key,
                                    std::shared_ptr<DatagramSession> session, Destination source);

    std::shared_ptr<State> state_;
};

} // namespace tamsk::net
