#pragma once

#include "net/io/asio_types.h"

#include <span>
#include <vector>

namespace tamsk::net {

// The datagrams waiting on a UDP socket and the replies to them, moved several per system call where the
// platform can (recvmmsg and sendmmsg on Linux), one at a time elsewhere. The socket must be non-blocking.
class DatagramBatch
{
public:
    static constexpr std::size_t capacity = 32;

    explicit DatagramBatch(std::size_t datagramSize);

    // Takes what is waiting, without blocking: how many datagrams (0 when none or on an error, which error()
    // then gives: would_block when nothing was waiting).
    std::size_t receive(udp::socket &socket);
    const error_code &error() const
    {
        return error_;
    }
    std::span<const std::uint8_t> datagram(std::size_t index) const;
    const udp::endpoint &sender(std::size_t index) const;

    // Queues a reply to the sender of datagram `index`, or to `to`; flush() sends the queue. Replies the socket
    // does not take at once are dropped, as the network would drop them: the client asks again.
    void reply(std::size_t index, std::vector<std::uint8_t> bytes);
    void replyTo(const udp::endpoint &to, std::vector<std::uint8_t> bytes);
    void flush(udp::socket &socket);

private:
    std::size_t datagramSize_;
    std::vector<std::uint8_t> buffers_;
    std::vector<std::size_t> sizes_;
    std::vector<udp::endpoint> senders_;
    std::vector<std::pair<udp::endpoint, std::vector<std::uint8_t>>> replies_;
    error_code error_;
};

} // namespace tamsk::net
