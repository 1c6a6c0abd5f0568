/*
 * Reads incoming TCP headers and writes outgoing IP and TCP headers for TUN mode. parseTcpSegment
 * returns views into the packet and reads options only on SYN. For outgoing segments,
 * tcpPayloadOffset gives the header size, and writeTcpHeaders or writeTcpPacket fills the headers
 * and checksums. writeTcpHeaders takes the payload as pieces and either sums it or leaves the
 * checksum to the device. cutSegment splits a large payload into parts of at most `limit` bytes,
 * which the caller writes one by one.
 */
#include "net/tun/tcp_segment.h"

#include "net/tun/ip_packet.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tamsk::net {

namespace {
constexpr std::size_t baseHeaderSize = 20;
} // namespace

std::optional<TcpSegment> parseTcpSegment(std::span<const std::uint8_t> transport)
{
    if (transport.size() < baseHeaderSize)
        return std::nullopt;
    // The data offset nibble counts 32-bit words: 5 gives 20 bytes and 15 the maximum of 60.
    const std::size_t headerLength = std::size_t(transport[12] >> 4) * 4;
    if (headerLength < baseHeaderSize || headerLength > transport.size())
        return std::nullopt;
    TcpSegment segment;
    segment.sourcePort = ip::read16(transport.data());
    segment.destinationPort = ip::read16(transport.data() + 2);
    segment.seq = ip::read32(transport.data() + 4);
    segment.ack = ip::read32(transport.data() + 8);
    segment.flags = transport[13];
    segment.window = ip::read16(transport.data() + 14);
    segment.payload = transport.subspan(headerLength);
    if (segment.has(tcp_flags::syn)) {
        // Options are read only on SYN, where MSS and window scale are negotiated. A malformed
        // option ends the scan, but the segment is still returned.
        for (std::size_t at = baseHeaderSize; at < headerLength;) {
            const auto kind = transport[at];
            if (kind == 0)
                break;
            if (kind == 1) {
                ++at;
                continue;
            }
            // Stops when the length byte is missing, is below 2 (which would never advance) or
            // runs past the header.
            if (at + 1 >= headerLength || transport[at + 1] < 2 || at + transport[at + 1] > headerLength)
                break;
            const auto length = transport[at + 1];
            // MSS is kind 2 with length 4. Window scale is kind 3 with length 3 and is capped at
            // the largest shift of 14.
            if (kind == 2 && length == 4)
                segment.mss = ip::read16(transport.data() + at + 2);
            else if (kind == 3 && length == 3)
                segment.windowScale = std::min<std::uint8_t>(transport[at + 2], 14);
            at += length;
        }
    }
    return segment;
}

std::size_t tcpPayloadOffset(const TcpHeaderFields &fields)
{
    // Each option takes 4 bytes, window scale being padded by a NOP. For example, IPv4 with both
    // options gives 20 + 20 + 8 = 48.
    const std::size_t options = (fields.mss ? 4 : 0) + (fields.windowScale ? 4 : 0);
    return ip::headerSize(fields.source) + baseHeaderSize + options;
}

void writeTcpHeaders(std::span<std::uint8_t> headers, const TcpHeaderFields &fields,
                     std::span<const std::span<const std::uint8_t>> payload, bool checksumPending)
{
    const auto ipHeader = ip::headerSize(fields.source);
    // The TCP header length comes from the size of `headers`, so `headers` must be exactly
    // tcpPayloadOffset() long for the data offset and the written options to agree.
    const auto headerLength = headers.size() - ipHeader;
    const auto tcpLength = headerLength + payloadSize(payload);
    ip::writeHeader(headers.data(), fields.source, fields.destination, ip::protocolTcp, tcpLength);
    auto *tcp = headers.data() + ipHeader;
    ip::write16(tcp, fields.sourcePort);
    ip::write16(tcp + 2, fields.destinationPort);
    ip::write32(tcp + 4, fields.seq);
    ip::write32(tcp + 8, fields.ack);
    tcp[12] = static_cast<std::uint8_t>((headerLength / 4) << 4);
    tcp[13] = fields.flags;
    ip::write16(tcp + 14, fields.window);
    ip::write32(tcp + 16, 0); // checksum and urgent pointer
    auto *option = tcp + baseHeaderSize;
    if (fields.mss) {
        option[0] = 2;
        option[1] = 4;
        ip::write16(option + 2, *fields.mss);
        option += 4;
    }
    if (fields.windowScale) {
        option[0] = 1; // padding, then the three bytes of the option
        option[1] = 3;
        option[2] = 3;
        option[3] = *fields.windowScale;
    }
    auto sum = ip::pseudoHeaderSum(fields.source, fields.destination, ip::protocolTcp, tcpLength);
    // The field was zeroed above, and the device adds the header and payload onto this folded sum.
    if (checksumPending) {
        ip::write16(tcp + 16, sum.folded());
        return;
    }
    // The header is summed with its checksum field zero. Pieces may end at odd bytes, which
    // InternetChecksum carries over to the next piece.
    sum.add({tcp, headerLength});
    for (const auto &piece : payload)
        sum.add(piece);
    ip::write16(tcp + 16, sum.value());
}

void writeTcpPacket(std::span<std::uint8_t> packet, const TcpHeaderFields &fields, std::size_t payloadSize)
{
    const auto offset = packet.size() - payloadSize;
    const std::span<const std::uint8_t> payload = packet.subspan(offset);
    writeTcpHeaders(packet.first(offset), fields, {&payload, 1}, false);
}

std::size_t payloadSize(std::span<const std::span<const std::uint8_t>> payload)
{
    std::size_t size = 0;
    for (const auto &piece : payload)
        size += piece.size();
    return size;
}

void cutSegment(const TcpHeaderFields &fields, std::span<const std::span<const std::uint8_t>> payload,
                std::size_t limit, const SegmentPart &each)
{
    TcpHeaderFields part = fields;
    // The pieces are views of the caller's payload and are cleared after each hand-over, so `each`
    // must copy whatever it keeps.
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t partSize = 0;
    auto handOver = [&](bool last) {
        // Earlier parts lose PSH, so only the final part pushes.
        part.flags = last ? fields.flags : static_cast<std::uint8_t>(fields.flags & ~tcp_flags::psh);
        each(part, pieces);
        // Sequence numbers advance by each part's size, so with a limit of 1448 the second part
        // starts at seq + 1448.
        part.seq += static_cast<std::uint32_t>(partSize);
        pieces.clear();
        partSize = 0;
    };
    for (auto piece : payload) {
        while (!piece.empty()) {
            // A full part is handed over only when more bytes follow, so the last part, full or
            // not, goes out through handOver(true). Example: 3000 bytes at limit 1448 give parts
            // of 1448, 1448 and 104.
            if (partSize == limit)
                handOver(false);
            const auto taken = std::min(piece.size(), limit - partSize);
            pieces.push_back(piece.first(taken));
            partSize += taken;
            piece = piece.subspan(taken);
        }
    }
    // An empty payload still yields one part with the original flags, such as a bare ACK or FIN.
    handOver(true);
}

} // namespace tamsk::net
