#pragma once

#include "net/outbound/transported_outbound.h"
#include "net/protocol/vmess_codec.h"

namespace tamsk::net {

// A vmess server ("vmess") with the AEAD header (alterId 0) over TCP, TLS or WebSocket; UDP when the definition
// enables "udp", one session per destination.
class VmessOutbound final : public TransportedOutbound
{
public:
    VmessOutbound(std::string name, Destination server, TransportSettings transport, const Uuid &uuid,
                  VmessSecurity security, bool udp);

    std::string_view typeName() const override
    {
        return "Vmess";
    }

    // Our end reaches the server as the protocol's own end marker, which it takes for the end of one direction.
    bool endsOnClientEnd() const override
    {
        return false;
    }

    awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                     const DialContext &context) const override;
    awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const override;

private:
    VmessKey commandKey_;
    VmessSecurity security_;
};

} // namespace tamsk::net
