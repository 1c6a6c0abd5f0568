#pragma once

#include "net/outbound/outbound.h"
#include "net/outbound/transport.h"

namespace tamsk::net {

// A proxy server reached through a transport (TCP, TLS, WebSocket): what trojan, vmess and vless share.
class TransportedOutbound : public Outbound
{
public:
    TransportedOutbound(std::string name, Destination server, TransportSettings transport, bool udp)
        : Outbound(std::move(name)), server_(std::move(server)), transport_(std::move(transport)), udp_(udp)
    {
    }

    OutboundKind kind() const override
    {
        return OutboundKind::proxy;
    }
    bool supportsUdp() const override
    {
        return udp_;
    }
    std::optional<Destination> server() const override
    {
        return server_;
    }

protected:
    const TransportSettings &transport() const
    {
        return transport_;
    }
    // A fresh session to the server through the transport, for UDP, which goes through this outbound alone.
    // Throws when UDP is off.
    awaitable<StreamPtr> dialServer(const DialContext &context) const;

private:
    Destination server_;
    TransportSettings transport_;
    bool udp_;
};

// A fresh session to `server` through `transport`.
awaitable<StreamPtr> dialThroughTransport(const DialContext &context, const Destination &server,
                                          const TransportSettings &transport);

// Seconds since the epoch, as request headers that carry the time want it.
std::int64_t unixSeconds();

} // namespace tamsk::net
