#pragma once

#include "net/io/asio_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tamsk::net {

namespace tcp_flags {
inline constexpr std::uint8_t fin = 0x01;
inline constexpr std::uint8_t syn = 0x02;
inline constexpr std::uint8_t rst = 0x04;
inline constexpr std::uint8_t psh = 0x08;
inline constexpr std::uint8_t ack = 0x10;
} // namespace tcp_flags

// The fields of a TCP segment that TUN mode acts on.
struct TcpSegment
{
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = 0;
    std::uint16_t window = 0;
    std::optional<std::uint16_t> mss;        // SYN only
    std::optional<std::uint8_t> windowScale; // SYN only
    std::span<const std::uint8_t> payload;

    bool has(std::uint8_t flag) const
    {
        return (flags & flag) != 0;
    }
};

std::optional<TcpSegment> parseTcpSegment(std::span<const std::uint8_t> transport);

// What one outgoing segment carries; its payload is copied in by the caller (see writeTcpPacket).
struct TcpHeaderFields
{
    asio::ip::address source;
    std::uint16_t sourcePort = 0;
    asio::ip::address destination;
    std::uint16_t destinationPort = 0;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = 0;
    std::uint16_t window = 0;
    std::optional<std::uint16_t> mss; // SYN-ACK options
    std::optional<std::uint8_t> windowScale;
};

// Where the payload of a segment with these fields starts in the packet.
std::size_t tcpPayloadOffset(const TcpHeaderFields &fields);
// The most IP and TCP header bytes a segment has.
inline constexpr std::size_t maxTcpHeadersSize = 40 + 60;
// Fills `headers` (tcpPayloadOffset() long) with the IP and TCP headers of a segment whose payload is the `payload`
// pieces. The TCP checksum covers the payload, or with `checksumPending` holds only the pseudo header's sum for the
// device to complete.
void writeTcpHeaders(std::span<std::uint8_t> headers, const TcpHeaderFields &fields,
                     std::span<const std::span<const std::uint8_t>> payload, bool checksumPending);
// Fills the IP and TCP headers in front of the `payloadSize` bytes already at tcpPayloadOffset() of `packet`
// (which is that offset plus payloadSize long) and computes the checksums.
void writeTcpPacket(std::span<std::uint8_t> packet, const TcpHeaderFields &fields, std::size_t payloadSize);

// The bytes of a payload held in pieces.
std::size_t payloadSize(std::span<const std::span<const std::uint8_t>> payload);

// The segment of `fields` and `payload` as segments of at most `limit` payload bytes each, in order, handed to
// `each`: the same bytes at the same sequence numbers, PSH on the last alone.
using SegmentPart = std::function<void(const TcpHeaderFields &, std::span<const std::span<const std::uint8_t>>)>;
void cutSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                std::size_t limit, const SegmentPart &each);

// Sequence-number order with wrap-around.
inline bool seqBefore(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) < 0;
}

} // namespace tamsk::net
