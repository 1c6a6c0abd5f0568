/*
 * Waits for readability on the owned UDP socket and closes it, ignoring any close error.
 */
#include "net/outbound/udp_packet_conn.h"

namespace tamsk::net {

UdpPacketConn::UdpPacketConn(udp::socket socket) : socket_(std::move(socket)) {}

awaitable<error_code> UdpPacketConn::waitReadable()
{
    // The error is returned, not thrown; a closed socket ends the wait with its error.
    auto [ec] = co_await socket_.async_wait(udp::socket::wait_read, asTuple);
    co_return ec;
}

void UdpPacketConn::close()
{
    error_code ignored;
    socket_.close(ignored);
}

} // namespace tamsk::net
