/*
 * Declares the Shadowsocks outbound, a proxy-kind outbound that holds the server, the cipher
 * suite, the derived master key and the UDP switch. It implements connectOver for streams and
 * openPacketConn for UDP.
 */
#pragma once

#include "net/outbound/outbound.h"
#include "net/protocol/aead_cipher.h"

namespace tamsk::net {

// A shadowsocks server ("ss") with one of the AEAD ciphers; UDP when the definition enables "udp".
class ShadowsocksOutbound final : public Outbound
{
public:
    ShadowsocksOutbound(std::string name, Destination server, AeadSuite suite, std::string_view password, bool udp);

    OutboundKind kind() const override
    {
        return OutboundKind::proxy;
    }
    std::string_view typeName() const override
    {
        return "Shadowsocks";
    }
    // Reports the configured switch itself; openPacketConn refuses when it is false.
    bool supportsUdp() const override
    {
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
    AeadSuite suite_;
    // Shared and const, so that every stream and packet connection reads one key without copying
    // it.
    std::shared_ptr<const std::vector<std::uint8_t>> masterKey_;
    bool udp_;
};

} // namespace tamsk::net
