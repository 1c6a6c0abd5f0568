/*
 * Declares the SOCKS5 outbound, which keeps the server, optional credentials and the UDP switch.
 * TCP and UDP both go through socks5Handshake.
 */
#pragma once

#include "net/outbound/outbound.h"
#include "net/outbound/socks5_client.h"

namespace tamsk::net {

// A SOCKS5 proxy server ("socks5"): CONNECT for TCP; UDP through UDP ASSOCIATE when the definition enables
// "udp".
class Socks5Outbound final : public Outbound
{
public:
    Socks5Outbound(std::string name, Destination server, std::optional<Socks5Credentials> credentials, bool udp);

    OutboundKind kind() const override
    {
        return OutboundKind::proxy;
    }
    std::string_view typeName() const override
    {
        return "Socks5";
    }
    bool supportsUdp() const override
    {
        // Mirrors the constructor's flag; openPacketConn throws when it is false.
        return udp_;
    }
    std::optional<Destination> server() const override
    {
        return server_;
    }

    awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                     const DialContext &context) const override;
    awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const override;

private:
    Destination server_;
    std::optional<Socks5Credentials> credentials_;
    bool udp_;
};

} // namespace tamsk::net
