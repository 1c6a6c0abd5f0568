/*
 * Seals and opens single UDP datagrams with an AEAD cipher. Each datagram is laid out as a random
 * salt, then the sealed SOCKS address and payload, then the tag. The key for each packet is
 * derived from the master key and that packet's salt.
 */
#include "net/shadowsocks_packet.h"

#include "net/socks_address.h"

namespace tamsk::net {

std::vector<std::uint8_t> sealShadowsocksPacket(const AeadSpec &spec, std::span<const std::uint8_t> masterKey,
                                                const Destination &address, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> plain;
    plain.reserve(payload.size() + 260);
    // The destination goes in front of the payload, inside the sealed part.
    appendSocksAddress(plain, address);
    plain.insert(plain.end(), payload.begin(), payload.end());

    std::vector<std::uint8_t> datagram(spec.saltSize + plain.size() + AeadSpec::tagSize);
    // A fresh salt per datagram gives every packet its own subkey.
    randomBytes({datagram.data(), spec.saltSize});
    AeadCrypter crypter(spec, deriveSubkey(masterKey, {datagram.data(), spec.saltSize}), true);
    crypter.seal(plain, datagram.data() + spec.saltSize);
    return datagram;
}

std::optional<OpenedShadowsocksPacket> openShadowsocksPacket(const AeadSpec &spec,
                                                             std::span<const std::uint8_t> masterKey,
                                                             std::span<const std::uint8_t> datagram,
                                                             std::vector<std::uint8_t> &out)
{
    // A datagram needs at least one byte beyond salt and tag. A shorter one could not hold an
    // address, so it is rejected before any cipher work.
    if (datagram.size() < spec.saltSize + AeadSpec::tagSize + 1)
        return std::nullopt;
    auto sealed = datagram.subspan(spec.saltSize);
    out.resize(sealed.size() - AeadSpec::tagSize);
    AeadCrypter crypter(spec, deriveSubkey(masterKey, datagram.first(spec.saltSize)), false);
    // If authentication fails, nullopt is returned and the contents of `out` must not be used.
    if (!crypter.open(sealed, out.data()))
        return std::nullopt;
    auto parsed = parseSocksAddress(out);
    if (parsed.status != SocksAddressParse::Status::complete)
        return std::nullopt;
    // The payload span points into `out`, so it is valid only while the caller leaves `out`
    // unchanged.
    return OpenedShadowsocksPacket{parsed.destination, std::span<const std::uint8_t>(out).subspan(parsed.size)};
}

} // namespace tamsk::net
