#pragma once

#include "net/outbound/transported_outbound.h"
#include "net/protocol/uuid.h"

namespace tamsk::net {

// A vless server ("vless", without flow) over TCP, TLS or WebSocket; UDP when the definition enables "udp", one
// session per destination.
class VlessOutbound final : public TransportedOutbound
{
public:
    VlessOutbound(std::string name, Destination server, TransportSettings transport, const Uuid &uuid, bool udp);

    std::string_view typeName() const override
    {
        return "Vless";
    }

    awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                     const DialContext &context) const override;
    awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const override;

private:
    Uuid uuid_;
};

} // namespace tamsk::net
