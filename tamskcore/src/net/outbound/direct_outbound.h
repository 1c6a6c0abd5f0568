#pragma once

#include "net/outbound/outbound.h"

namespace tamsk::net {

// DIRECT: connects to the target itself (the chain dialer does the TCP dialing), and sends datagrams from
// a local UDP socket.
class DirectOutbound final : public Outbound
{
public:
    using Outbound::Outbound;

    OutboundKind kind() const override
    {
        return OutboundKind::direct;
    }
    std::string_view typeName() const override
    {
        return "Direct";
    }
    bool supportsUdp() const override
    {
        return true;
    }
    awaitable<std::unique_ptr<PacketConn>> openPacketConn(const DialContext &context) const override;
};

// REJECT: refuses every connection and drops every datagram.
class RejectOutbound final : public Outbound
{
public:
    using Outbound::Outbound;
    // A proxy this core cannot carry: it refuses its connections for `refusal`.
    RejectOutbound(std::string name, std::string refusal) : Outbound(std::move(name)), refusal_(std::move(refusal)) {}
    // Empty for REJECT itself.
    const std::string &refusal() const
    {
        return refusal_;
    }

    OutboundKind kind() const override
    {
        return OutboundKind::reject;
    }
    std::string_view typeName() const override
    {
        return "Reject";
    }
    bool supportsUdp() const override
    {
        return true;
    }

private:
    std::string refusal_;
};

} // namespace tamsk::net
