#pragma once

#include "net/io/asio_types.h"
#include "net/tun/internet_checksum.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// IPv4 and IPv6 packets as a TUN device carries them: reading the headers TUN mode needs, and writing
// TCP, UDP and ICMP echo answers with their checksums.
namespace tamsk::net::ip {

inline constexpr std::uint8_t protocolIcmp = 1;
inline constexpr std::uint8_t protocolTcp = 6;
inline constexpr std::uint8_t protocolUdp = 17;
inline constexpr std::uint8_t protocolIcmp6 = 58;

struct Packet
{
    asio::ip::address source;
    asio::ip::address destination;
    std::uint8_t protocol = 0;
    std::span<const std::uint8_t> transport; // the transport header and its payload
};

// nullopt for anything but an unfragmented IPv4 packet (its header checksum right) or an IPv6 packet without
// extension headers.
std::optional<Packet> parse(std::span<const std::uint8_t> bytes);

// Whether the TCP, UDP, ICMP or ICMPv6 checksum of the packet is right (an IPv4 UDP datagram may go without one);
// true for other protocols.
bool transportChecksumHolds(const Packet &packet);

std::size_t headerSize(const asio::ip::address &address);

// Writes the IP header for `transportSize` bytes that follow it in `out` (headerSize() bytes long).
void writeHeader(std::uint8_t *out, const asio::ip::address &source, const asio::ip::address &destination,
                 std::uint8_t protocol, std::size_t transportSize);

// The pseudo header's part of a TCP, UDP or ICMPv6 checksum over `segmentSize` bytes.
InternetChecksum pseudoHeaderSum(const asio::ip::address &source, const asio::ip::address &destination,
                                 std::uint8_t protocol, std::size_t segmentSize);
// The checksum of a TCP, UDP or ICMPv6 segment (its own checksum field zero) with the pseudo header.
std::uint16_t transportChecksum(const asio::ip::address &source, const asio::ip::address &destination,
                                std::uint8_t protocol, std::span<const std::uint8_t> segment);

inline std::uint16_t read16(const std::uint8_t *at)
{
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}
inline std::uint32_t read32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}
inline void write16(std::uint8_t *at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
inline void write32(std::uint8_t *at, std::uint32_t value)
{
    write16(at, static_cast<std::uint16_t>(value >> 16));
    write16(at + 2, static_cast<std::uint16_t>(value));
}

// A whole UDP packet from `source` to `destination`.
std::vector<std::uint8_t> udpPacket(const udp::endpoint &source, const udp::endpoint &destination,
                                    std::span<const std::uint8_t> payload);

// The echo reply to an ICMP or ICMPv6 echo request; nullopt for other messages.
std::optional<std::vector<std::uint8_t>> echoReply(const Packet &request);

} // namespace tamsk::net::ip
