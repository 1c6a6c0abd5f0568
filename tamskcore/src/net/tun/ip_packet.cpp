/*
 * Reads IPv4 and IPv6 packets from a TUN device into a Packet whose addresses are copied but whose
 * transport span points into the caller's buffer, so that buffer must outlive the Packet. Writing
 * starts with writeHeader, then the transport part and its checksum. pseudoHeaderSum seeds TCP,
 * UDP and ICMPv6 sums with the addresses, protocol and length, and transportChecksum or
 * transportChecksumHolds finish them over the segment. udpPacket and echoReply use these steps to
 * build whole packets, writing each checksum field only after the bytes it covers are in place.
 */
#include "net/tun/ip_packet.h"

#include <cstring>

namespace tamsk::net::ip {

namespace {

constexpr std::size_t v4HeaderSize = 20;
constexpr std::size_t v6HeaderSize = 40;
// TTL of IPv4 and hop limit of IPv6 on every packet written here.
constexpr std::uint8_t hopLimit = 64;

void addAddress(InternetChecksum &sum, const asio::ip::address &address)
{
    if (address.is_v4())
        sum.add(address.to_v4().to_bytes());
    else
        sum.add(address.to_v6().to_bytes());
}

asio::ip::address readAddress(const std::uint8_t *at, bool v6)
{
    if (!v6) {
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), at, bytes.size());
        return asio::ip::address_v4(bytes);
    }
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), at, bytes.size());
    return asio::ip::address_v6(bytes);
}

void writeAddress(std::uint8_t *at, const asio::ip::address &address)
{
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        std::memcpy(at, bytes.data(), bytes.size());
    } else {
        auto bytes = address.to_v6().to_bytes();
        std::memcpy(at, bytes.data(), bytes.size());
    }
}

} // namespace

std::optional<Packet> parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    const int version = bytes[0] >> 4;
    if (version == 4) {
        // The IHL nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and options lengthen
        // the header up to 60.
        const std::size_t headerLength = std::size_t(bytes[0] & 0x0f) * 4;
        if (bytes.size() < v4HeaderSize || headerLength < v4HeaderSize || headerLength > bytes.size())
            return std::nullopt;
        const std::size_t total = read16(bytes.data() + 2);
        // Don't fragment (0x4000) lies outside the mask, so packets that carry it still parse.
        const bool fragment = (read16(bytes.data() + 6) & 0x3fff) != 0; // more fragments, or an offset
        // Summing a header with its checksum in place gives 0 when the checksum is right. Bytes
        // past `total`, such as link padding, stay out of the transport span.
        if (total < headerLength || total > bytes.size() || fragment || checksum(bytes.first(headerLength)) != 0)
            return std::nullopt;
        return Packet{readAddress(bytes.data() + 12, false), readAddress(bytes.data() + 16, false), bytes[9],
                      bytes.subspan(headerLength, total - headerLength)};
    }
    if (version == 6) {
        if (bytes.size() < v6HeaderSize)
            return std::nullopt;
        // The IPv6 payload length excludes the fixed 40-byte header. Byte 6 (next header) becomes
        // the protocol as it stands.
        const std::size_t payload = read16(bytes.data() + 4);
        if (v6HeaderSize + payload > bytes.size())
            return std::nullopt;
        return Packet{readAddress(bytes.data() + 8, true), readAddress(bytes.data() + 24, true), bytes[6],
                      bytes.subspan(v6HeaderSize, payload)};
    }
    return std::nullopt;
}

std::size_t headerSize(const asio::ip::address &address)
{
    return address.is_v4() ? v4HeaderSize : v6HeaderSize;
}

void writeHeader(std::uint8_t *out, const asio::ip::address &source, const asio::ip::address &destination,
                 std::uint8_t protocol, std::size_t transportSize)
{
    if (source.is_v4()) {
        std::memset(out, 0, v4HeaderSize);
        // Version 4 goes in the high nibble and a 20-byte header without options in the low one.
        out[0] = 0x45;
        // A segment beyond 64 KiB for the device to cut carries a length of 0, as the kernel's own do.
        const auto total = v4HeaderSize + transportSize;
        write16(out + 2, total > 0xffff ? 0 : static_cast<std::uint16_t>(total));
        write16(out + 6, 0x4000); // don't fragment
        out[8] = hopLimit;
        out[9] = protocol;
        writeAddress(out + 12, source);
        writeAddress(out + 16, destination);
        // The checksum field is still zero from the memset when the header is summed, and the
        // result then goes into it.
        write16(out + 10, checksum({out, v4HeaderSize}));
        return;
    }
    // IPv6 has no header checksum, and traffic class and flow label stay zero.
    std::memset(out, 0, v6HeaderSize);
    out[0] = 0x60;
    write16(out + 4, static_cast<std::uint16_t>(transportSize));
    out[6] = protocol;
    out[7] = hopLimit;
    writeAddress(out + 8, source);
    writeAddress(out + 24, destination);
}

InternetChecksum pseudoHeaderSum(const asio::ip::address &source, const asio::ip::address &destination,
                                 std::uint8_t protocol, std::size_t segmentSize)
{
    InternetChecksum sum;
    addAddress(sum, source);
    addAddress(sum, destination);
    // A zero byte and the protocol byte form one word. The length goes in as two words so it
    // covers IPv6's 32-bit field. Below 64 KiB the high word is 0, so IPv4's 16-bit length sums
    // the same.
    sum.addWord(protocol);
    sum.addWord(static_cast<std::uint16_t>(segmentSize >> 16));
    sum.addWord(static_cast<std::uint16_t>(segmentSize));
    return sum;
}

std::uint16_t transportChecksum(const asio::ip::address &source, const asio::ip::address &destination,
                                std::uint8_t protocol, std::span<const std::uint8_t> segment)
{
    auto sum = pseudoHeaderSum(source, destination, protocol, segment.size());
    sum.add(segment);
    const auto result = sum.value();
    // UDP sends a computed zero as all ones (zero there means "no checksum").
    return protocol == protocolUdp && result == 0 ? 0xffff : result;
}

bool transportChecksumHolds(const Packet &packet)
{
    // A segment with its checksum in place sums to all ones (folded and inverted: zero).
    const auto &segment = packet.transport;
    switch (packet.protocol) {
    case protocolUdp:
        // IPv4 UDP with a zero checksum field carries no checksum and is accepted. Over IPv6 a
        // zero field falls through and is checked like TCP.
        if (segment.size() >= 8 && read16(segment.data() + 6) == 0 && packet.source.is_v4())
            return true;
        [[fallthrough]];
    case protocolTcp:
    case protocolIcmp6: {
        auto sum = pseudoHeaderSum(packet.source, packet.destination, packet.protocol, segment.size());
        sum.add(segment);
        return sum.value() == 0;
    }
    // ICMPv4 has no pseudo header: its checksum covers the message alone.
    case protocolIcmp:
        return checksum(segment) == 0;
    default:
        return true;
    }
}

std::vector<std::uint8_t> udpPacket(const udp::endpoint &source, const udp::endpoint &destination,
                                    std::span<const std::uint8_t> payload)
{
    const auto ipHeader = headerSize(source.address());
    const std::size_t udpSize = 8 + payload.size();
    // The vector starts zeroed, so the UDP checksum field is zero when transportChecksum sums the
    // datagram. Example: 100 payload bytes over IPv4 give 20 + 108 = 128 bytes.
    std::vector<std::uint8_t> packet(ipHeader + udpSize);
    writeHeader(packet.data(), source.address(), destination.address(), protocolUdp, udpSize);
    auto *udp = packet.data() + ipHeader;
    write16(udp, source.port());
    write16(udp + 2, destination.port());
    write16(udp + 4, static_cast<std::uint16_t>(udpSize));
    std::memcpy(udp + 8, payload.data(), payload.size());
    write16(udp + 6, transportChecksum(source.address(), destination.address(), protocolUdp, {udp, udpSize}));
    return packet;
}

std::optional<std::vector<std::uint8_t>> echoReply(const Packet &request)
{
    const bool v6 = request.protocol == protocolIcmp6;
    // Echo request and reply types are 8 and 0 for ICMP and 128 and 129 for ICMPv6, and the code
    // byte must be 0.
    const std::uint8_t echoRequest = v6 ? 128 : 8;
    const std::uint8_t echoAnswer = v6 ? 129 : 0;
    if (request.transport.size() < 8 || request.transport[0] != echoRequest || request.transport[1] != 0)
        return std::nullopt;
    const auto ipHeader = headerSize(request.destination);
    std::vector<std::uint8_t> packet(ipHeader + request.transport.size());
    // The reply goes from the request's destination back to its source. Identifier, sequence
    // number and data are copied unchanged.
    writeHeader(packet.data(), request.destination, request.source, request.protocol, request.transport.size());
    auto *icmp = packet.data() + ipHeader;
    std::memcpy(icmp, request.transport.data(), request.transport.size());
    icmp[0] = echoAnswer;
    // The old checksum is cleared first, because the new one is summed over the message including
    // this field.
    write16(icmp + 2, 0);
    const std::span<const std::uint8_t> message(icmp, request.transport.size());
    write16(icmp + 2,
            v6 ? transportChecksum(request.destination, request.source, protocolIcmp6, message) : checksum(message));
    return packet;
}

} // namespace tamsk::net::ip
