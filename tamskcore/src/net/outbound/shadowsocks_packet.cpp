/*
 * Seals and opens single Shadowsocks UDP datagrams. The plaintext is a SOCKS address followed by
 * the payload. It is encrypted under a subkey derived from the master key and a random salt, which
 * travels in the clear at the front, with the tag at the end.
 */
#include "net/outbound/shadowsocks_packet.h"

#include "net/protocol/socks_address.h"

namespace tamsk::net {

std::vector<std::uint8_t> sealShadowsocksPacket(const AeadSuite &suite, std::span<const std::uint8_t> masterKey,
                                                const Destination &address, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> plain;
    // Reserves room for the SOCKS address in front of the payload: a type byte, a length byte, up
    // to 255 domain bytes and two port bytes.
    plain.reserve(payload.size() + 260);
    appendSocksAddress(plain, address);
    plain.insert(plain.end(), payload.begin(), payload.end());

    // The datagram is the salt, then the sealed plaintext of the same length, then the tag.
    std::vector<std::uint8_t> datagram(suite.saltSize + plain.size() + AeadSuite::tagSize);
    randomBytes({datagram.data(), suite.saltSize});
    // The subkey comes from this datagram's own salt, so no crypter state carries over between
    // datagrams.
    AeadCrypter crypter(suite, deriveSubkey(masterKey, {datagram.data(), suite.saltSize}), true);
    crypter.seal(plain, datagram.data() + suite.saltSize);
    return datagram;
}

std::optional<OpenedShadowsocksPacket> openShadowsocksPacket(const AeadSuite &suite,
                                                             std::span<const std::uint8_t> masterKey,
                                                             std::span<const std::uint8_t> datagram,
                                                             std::vector<std::uint8_t> &out)
{
    // At least one plaintext byte is required beyond the salt and the tag. Anything shorter is
    // refused before decrypting.
    if (datagram.size() < suite.saltSize + AeadSuite::tagSize + 1)
        return std::nullopt;
    auto sealed = datagram.subspan(suite.saltSize);
    // out is resized to the plaintext's length, so a caller can reuse one vector for every
    // datagram.
    out.resize(sealed.size() - AeadSuite::tagSize);
    AeadCrypter crypter(suite, deriveSubkey(masterKey, datagram.first(suite.saltSize)), false);
    if (!crypter.open(sealed, out.data()))
        return std::nullopt;
    auto parsed = parseSocksAddress(out);
    if (parsed.status != SocksAddressParse::Status::complete)
        return std::nullopt;
    // The payload span points into out and stays valid only until out is next changed.
    return OpenedShadowsocksPacket{parsed.destination, std::span<const std::uint8_t>(out).subspan(parsed.size)};
}

} // namespace tamsk::net
