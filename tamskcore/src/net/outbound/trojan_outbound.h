#pragma once

#include "net/outbound/transported_outbound.h"

namespace tamsk::net {

// A trojan server ("trojan"): always TLS, optionally WebSocket inside it; UDP when the definition enables "udp".
class TrojanOutbound final : public TransportedOutbound
{
public:
    TrojanOutbound(std::string name, Destination server, TransportSettings transport, std::string_view password,
                   bool udp);

    std::string_view typeName() const override
    {
        return "Trojan";
    }

    awaitable<StreamPtr> connectOver(StreamPtr toServer, const Destination &target,
                                     const DialContext &context) const override;
    awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const override;

private:
    std::string passwordHash_;
};

} // namespace tamsk::net
