#pragma once

#include "net/outbound/outbound.h"

namespace tamsk::net {

// A PacketConn over a UDP socket of its own: waiting and closing are the socket's, what goes into and comes out
// of a datagram is the subclass's.
class UdpPacketConn : public PacketConn
{
public:
    awaitable<error_code> waitReadable() final;
    void close() final;

protected:
    explicit UdpPacketConn(udp::socket socket);

    udp::socket &socket()
    {
        return socket_;
    }

private:
    udp::socket socket_;
};

} // namespace tamsk::net
