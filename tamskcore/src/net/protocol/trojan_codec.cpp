/*
 * Encodes the trojan request and UDP packet framing, and reads UDP packet heads. The password
 * travels as the lower-case hex of its SHA-224. Addresses use the SOCKS5 form, and
 * parseTrojanPacket builds on parseSocksAddress, passing on its incomplete and bad results.
 */
#include "net/protocol/trojan_codec.h"

#include "net/protocol/socks_address.h"

#include <openssl/sha.h>

namespace tamsk::net {

std::string trojanPasswordHash(std::string_view password)
{
    unsigned char digest[SHA224_DIGEST_LENGTH];
    SHA224(reinterpret_cast<const unsigned char *>(password.data()), password.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Each digest byte becomes two hex digits, high nibble first, so 28 bytes give 56 characters.
    for (auto byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0F]);
    }
    return text;
}

std::vector<std::uint8_t> trojanRequest(std::string_view passwordHash, std::uint8_t command, const Destination &target)
{
    // The hash goes out as its text; with an IPv4 target the whole request is 56 + 2 + 1 + 7 + 2 =
    // 68 bytes.
    std::vector<std::uint8_t> out(passwordHash.begin(), passwordHash.end());
    out.insert(out.end(), {'\r', '\n', command});
    appendSocksAddress(out, target);
    out.insert(out.end(), {'\r', '\n'});
    return out;
}

void appendTrojanPacket(std::vector<std::uint8_t> &out, const Destination &address,
                        std::span<const std::uint8_t> payload)
{
    // Packet layout: the address, then the payload length big-endian, CRLF, and the payload
    // itself.
    appendSocksAddress(out, address);
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), {'\r', '\n'});
    out.insert(out.end(), payload.begin(), payload.end());
}

TrojanPacketParse parseTrojanPacket(std::span<const std::uint8_t> bytes)
{
    using Status = TrojanPacketParse::Status;
    TrojanPacketParse parse;
    auto address = parseSocksAddress(bytes);
    // A short address stays incomplete; an unknown type or a bad domain makes the whole packet
    // invalid.
    if (address.status == SocksAddressParse::Status::incomplete)
        return parse;
    if (address.status != SocksAddressParse::Status::complete) {
        parse.status = Status::invalid;
        return parse;
    }
    auto offset = address.size;
    // After the address come two length bytes and CRLF; for a 7-byte IPv4 address the payload
    // starts at offset 11.
    if (bytes.size() < offset + 4)
        return parse;
    if (bytes[offset + 2] != '\r' || bytes[offset + 3] != '\n') {
        parse.status = Status::invalid;
        return parse;
    }
    parse.payloadSize = (std::size_t(bytes[offset]) << 8) | bytes[offset + 1];
    parse.payloadOffset = offset + 4;
    parse.address = address.destination;
    // Address, offset and size are filled even while the status is incomplete, so the caller knows
    // how much to wait for: 11 + 100 = 111 bytes complete a 100-byte payload.
    if (bytes.size() >= parse.payloadOffset + parse.payloadSize)
        parse.status = Status::complete;
    return parse;
}

} // namespace tamsk::net
