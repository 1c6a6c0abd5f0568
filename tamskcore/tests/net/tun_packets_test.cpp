// The pieces of TUN mode that need no device: packet codecs, the byte queue, route planning, DNS hijack targets.
#include "net/tun/byte_queue.h"
#include "net/tun/dns_hijack.h"
#include "net/tun/ip_packet.h"
#include "net/tun/tcp_segment.h"
#include "net/tun/tun_routes.h"
#include "net/tun/tun_service.h"
#include "net/tun/vnet_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace tamsk::net {
namespace {

// make_address throws on unreadable text, so a mistyped address fails the test instead of passing
// silently.
asio::ip::address address(const char *text)
{
    return asio::ip::make_address(text);
}

// For both address families, a SYN-ACK with MSS and window-scale options and a short payload is
// written, parsed back and checked field by field.
TEST(TunPackets, TcpSegmentsReadBackWithValidChecksums)
{
    for (const char *family : {"v4", "v6"}) {
        const bool v6 = std::string_view(family) == "v6";
        // Positional fields here are source, source port, destination, destination port, then seq,
        // ack, flags and window, the same fields the cut test sets by name.
        TcpHeaderFields fields{
            address(v6 ? "fd00::2" : "10.0.0.2"), 443, address(v6 ? "fd00::1" : "198.18.0.1"), 50000, 1000, 2000,
            tcp_flags::syn | tcp_flags::ack,      512};
        fields.mss = 8960;
        fields.windowScale = 6;
        const std::string payload = "hello";
        // The buffer holds the headers with their options plus the payload. The payload is copied
        // in first, and writeTcpPacket then fills in the headers and checksums around it from the
        // payload length alone.
        std::vector<std::uint8_t> packet(tcpPayloadOffset(fields) + payload.size());
        std::copy(payload.begin(), payload.end(),
                  packet.begin() + static_cast<std::ptrdiff_t>(tcpPayloadOffset(fields)));
        writeTcpPacket(packet, fields, payload.size());

        auto parsed = ip::parse(packet);
        ASSERT_TRUE(parsed) << family;
        EXPECT_EQ(parsed->source, fields.source);
        EXPECT_EQ(parsed->destination, fields.destination);
        EXPECT_EQ(parsed->protocol, ip::protocolTcp);
        // A segment with its checksum in place sums to zero with the pseudo header.
        EXPECT_EQ(ip::transportChecksum(parsed->source, parsed->destination, ip::protocolTcp, parsed->transport), 0);
        // Only IPv4 has a header checksum; its header here is the plain 20 bytes without options.
        if (!v6) {
            EXPECT_EQ(ip::checksum({packet.data(), 20}), 0);
        }
        // The TCP segment is parsed from the transport span that ip::parse returned, so the
        // options come back as well as the ports.
        auto segment = parseTcpSegment(parsed->transport);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->sourcePort, 443);
        EXPECT_EQ(segment->destinationPort, 50000);
        EXPECT_EQ(segment->seq, 1000U);
        EXPECT_EQ(segment->ack, 2000U);
        EXPECT_EQ(segment->mss, 8960);
        EXPECT_EQ(segment->windowScale, 6);
        EXPECT_EQ(std::string(segment->payload.begin(), segment->payload.end()), payload);
    }
}

// An IPv4 packet changed after its header checksum was written, with the checksum written again.
std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> packet)
{
    // The checksum field at bytes 10 and 11 is cleared first, because the sum covers the field
    // itself.
    ip::write16(packet.data() + 10, 0);
    ip::write16(packet.data() + 10, ip::checksum({packet.data(), 20}));
    return packet;
}

// A valid UDP packet is parsed once, then each damaged copy of it must be refused.
TEST(TunPackets, BrokenAndFragmentedPacketsAreNotRead)
{
    auto packet = ip::udpPacket(udp::endpoint(address("10.0.0.1"), 53), udp::endpoint(address("10.0.0.2"), 4000),
                                std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(ip::parse(packet));
    // 19 bytes is one short of the smallest IPv4 header.
    EXPECT_FALSE(ip::parse(std::span(packet).first(19)));
    auto lying = packet;
    // The packet is 20 + 8 + 3 = 31 bytes, and a length byte of 0xff claims 255.
    lying[3] = 0xff; // a total length past the end
    EXPECT_FALSE(ip::parse(resealed(lying)));
    auto fragment = packet;
    fragment[6] = 0x20; // more fragments
    EXPECT_FALSE(ip::parse(resealed(fragment)));
    auto damaged = packet;
    // Not resealed, so only the header checksum can catch this change.
    damaged[8] ^= 1; // the hop limit, under the header checksum
    EXPECT_FALSE(ip::parse(damaged));
    // 19 bytes is shorter than the 20-byte minimum TCP header.
    EXPECT_FALSE(parseTcpSegment(std::vector<std::uint8_t>(19)));
    std::vector<std::uint8_t> badOffset(20);
    // A data offset nibble of 15 means 15 × 4 = 60 header bytes in a 20-byte segment.
    badOffset[12] = 0xf0; // a header longer than the segment
    EXPECT_FALSE(parseTcpSegment(badOffset));
}

// Builds one packet each of UDP over IPv4, UDP over IPv6, TCP SYN and ICMP echo, then flips one
// transport bit in each and expects its transport checksum to fail.
TEST(TunPackets, TransportChecksumsAreChecked)
{
    const auto v4 = ip::udpPacket(udp::endpoint(address("10.0.0.1"), 5000), udp::endpoint(address("10.0.0.2"), 53),
                                  std::vector<std::uint8_t>{1, 2, 3});
    const auto v6 = ip::udpPacket(udp::endpoint(address("fd00::1"), 5000), udp::endpoint(address("fd00::2"), 53),
                                  std::vector<std::uint8_t>{1, 2, 3});
    TcpHeaderFields fields{address("10.0.0.1"), 40000, address("10.0.0.2"), 80, 1, 0, tcp_flags::syn, 512};
    std::vector<std::uint8_t> syn(tcpPayloadOffset(fields));
    writeTcpPacket(syn, fields, 0);
    // 20 bytes of IPv4 header plus an 8-byte ICMP echo header. Type 8 goes at byte 20, and the
    // checksum at bytes 22 and 23 covers only the ICMP part.
    std::vector<std::uint8_t> echo(28);
    ip::writeHeader(echo.data(), address("10.0.0.1"), address("198.18.0.9"), ip::protocolIcmp, 8);
    echo[20] = 8;
    ip::write16(echo.data() + 22, ip::checksum(std::span(echo).subspan(20)));

    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> packet;
        std::size_t flipped; // a byte of the transport part changed, or none
        // Whether transportChecksumHolds must accept the packet.
        bool holds;
    };
    // The flipped bytes sit past the IP header. Over IPv4, 29 = 20 + 8 + 1 is the second UDP
    // payload byte; over IPv6, 49 = 40 + 8 + 1 is the same byte. In the SYN, 23 = 20 + 3 is the
    // low byte of the destination port, and in the echo, 25 = 20 + 5 is the low byte of the
    // identifier.
    const std::vector<Case> cases{
        {"udp", v4, 0, true},         {"udp, payload changed", v4, 29, false},
        {"udp6", v6, 0, true},        {"udp6, payload changed", v6, 49, false},
        {"tcp syn", syn, 0, true},    {"tcp syn, port changed", syn, 23, false},
        {"icmp echo", echo, 0, true}, {"icmp echo, id changed", echo, 25, false},
    };
    for (const auto &[name, bytes, flipped, holds] : cases) {
        auto packet = bytes;
        // Index 0 is used as "no change", since it lies in the IP header and is never a byte the
        // test wants to flip. XOR with 0x40 changes exactly one bit.
        if (flipped)
            packet[flipped] ^= 0x40;
        auto parsed = ip::parse(packet);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(ip::transportChecksumHolds(*parsed), holds) << name;
    }
    // Over IPv4 a UDP datagram may go without a checksum (zero), over IPv6 never.
    auto unsummed = v4;
    // The UDP checksum field sits 6 bytes into the UDP header: 20 + 6 = 26 over IPv4 and 40 + 6 =
    // 46 over IPv6.
    ip::write16(unsummed.data() + 26, 0);
    EXPECT_TRUE(ip::transportChecksumHolds(*ip::parse(unsummed)));
    auto unsummed6 = v6;
    ip::write16(unsummed6.data() + 46, 0);
    EXPECT_FALSE(ip::transportChecksumHolds(*ip::parse(unsummed6)));
}

TEST(TunPackets, EchoRequestsGetRepliesOthersDoNot)
{
    // An ICMP echo request 10.0.0.9 -> 198.18.3.4.
    std::vector<std::uint8_t> icmp{8, 0, 0, 0, 0x12, 0x34, 0, 7, 'x', 'y'};
    // Bytes 2 and 3 are still zero here, so the sum is taken with the checksum field cleared, as
    // it must be.
    ip::write16(icmp.data() + 2, ip::checksum(icmp));
    std::vector<std::uint8_t> packet(20 + icmp.size());
    ip::writeHeader(packet.data(), address("10.0.0.9"), address("198.18.3.4"), ip::protocolIcmp, icmp.size());
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    auto request = ip::parse(packet);
    ASSERT_TRUE(request);
    // The reply must come back with the addresses swapped, type 0, the same length and an ICMP
    // checksum that verifies.
    auto reply = ip::echoReply(*request);
    ASSERT_TRUE(reply);
    auto parsed = ip::parse(*reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, address("198.18.3.4"));
    EXPECT_EQ(parsed->destination, address("10.0.0.9"));
    EXPECT_EQ(parsed->transport[0], 0);
    EXPECT_EQ(ip::checksum(parsed->transport), 0);
    EXPECT_EQ(parsed->transport.size(), icmp.size());

    icmp[0] = 0; // a reply is not answered
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    EXPECT_FALSE(ip::echoReply(*ip::parse(packet)));
}

// RFC 1071 as written: 16-bit big-endian words, an odd last byte padded with zero.
std::uint16_t referenceChecksum(std::span<const std::uint8_t> bytes)
{
    // Summing into 64 bits lets every carry pile up above bit 16 and be folded once after the
    // loop.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += std::uint64_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    // Folding repeats until nothing is above 16 bits; for example, 0x1fffe becomes 0xfffe + 1 =
    // 0xffff.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

TEST(TunPackets, ChecksumMatchesTheReferenceAtEveryLengthOffsetAndSplit)
{
    // Bytes near 0xff make every wide addition carry.
    // Room for the longest piece at the largest offset.
    std::vector<std::uint8_t> bytes(65999 + 3);
    // A linear congruential generator with a fixed seed makes the bytes the same on every run.
    // OR-ing its top four bits into 0xf0 keeps every byte between 0xf0 and 0xff.
    std::uint32_t state = 1;
    for (auto &byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(0xf0 | state >> 28);
    }
    const std::span<const std::uint8_t> all(bytes);
    // Lengths sit on both sides of small power-of-two sizes and run past the 16-bit maximum.
    // Offsets 1 and 3 start the piece at an unaligned address.
    for (const std::size_t length : {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 63, 65, 1459, 1460, 65535, 65999}) {
        for (const std::size_t offset : {0, 1, 3}) {
            const auto piece = all.subspan(offset, length);
            EXPECT_EQ(ip::checksum(piece), referenceChecksum(piece)) << length << " at " << offset;
            // The same bytes added in two pieces, the first ending at an odd or an even byte.
            for (const std::size_t split : {std::size_t(1), length / 2, length / 2 + 1}) {
                // Split 1 is skipped for an empty piece, and length / 2 + 1 is skipped when it
                // would pass the end.
                if (split > length)
                    continue;
                // With an odd split, the second piece starts in the middle of a 16-bit word, so
                // the accumulator has to carry that alignment across add calls.
                ip::InternetChecksum sum;
                sum.add(piece.first(split));
                sum.add(piece.subspan(split));
                EXPECT_EQ(sum.value(), referenceChecksum(piece)) << length << " at " << offset << " split " << split;
            }
        }
    }
    std::vector<std::uint8_t> ones(4096, 0xff); // sums to negative zero
    EXPECT_EQ(ip::checksum(ones), referenceChecksum(ones));
}

// The kernel's side of a segment left open (NEEDS_CSUM): sums from checksumStart to the end, the field included, and
// puts the result checksumOffset bytes further.
void completeChecksum(std::vector<std::uint8_t> &packet, const vnet::Header &header)
{
    // checksumStart is counted from the start of the packet, so the sum runs from the TCP header
    // through the payload. It includes the checksum field, which the open write left prefilled,
    // and the result lands at the checksum field.
    const auto at = packet.data() + header.checksumStart + header.checksumOffset;
    ip::write16(at, ip::checksum(std::span(packet).subspan(header.checksumStart)));
}

TEST(TunPackets, SegmentsLeftToTheDeviceCompleteToTheRightChecksum)
{
    for (const char *family : {"v4", "v6"}) {
        const bool v6 = std::string_view(family) == "v6";
        // An IPv4 and an IPv6 ACK carrying 5001 payload bytes, too many for one 1400-byte MSS, so
        // the device is asked to cut it.
        TcpHeaderFields fields{address(v6 ? "fd00::2" : "10.0.0.2"),
                               443,
                               address(v6 ? "fd00::1" : "198.18.0.1"),
                               50000,
                               7,
                               9,
                               tcp_flags::ack,
                               1024};
        // A payload in pieces of odd sizes, as the send queue's chunks hand it out.
        std::vector<std::uint8_t> payload(5001);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 13 + 1);
        const std::span<const std::uint8_t> whole(payload);
        const std::vector<std::span<const std::uint8_t>> pieces{whole.first(1), whole.subspan(1, 2999),
                                                                whole.subspan(3000)};
        const auto offset = tcpPayloadOffset(fields);
        std::vector<std::uint8_t> packet(offset + payload.size());
        std::copy(payload.begin(), payload.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset));

        // Summed here over the pieces: the same packet as summed in one piece.
        writeTcpHeaders(std::span(packet).first(offset), fields, pieces, false);
        auto contiguous = packet;
        writeTcpPacket(contiguous, fields, payload.size());
        EXPECT_EQ(packet, contiguous) << family;

        // With the last argument true, the checksum field is left for the device instead of being
        // finished here.
        writeTcpHeaders(std::span(packet).first(offset), fields, pieces, true);
        // The arguments are the family, the IP header size, the TCP header size, the payload size
        // and the MSS. With 5001 payload bytes over an MSS of 1400, segmentation is requested and
        // headerLength covers both headers.
        const auto header = vnet::forTcpSegment(v6, ip::headerSize(fields.source),
                                                offset - ip::headerSize(fields.source), payload.size(), 1400);
        EXPECT_TRUE(header.checksumPending);
        EXPECT_EQ(header.headerLength, offset);
        EXPECT_EQ(header.segmentation, v6 ? vnet::Segmentation::tcp6 : vnet::Segmentation::tcp4);
        EXPECT_EQ(header.segmentSize, 1400);
        EXPECT_FALSE(ip::transportChecksumHolds(*ip::parse(packet))) << family << ": left open, not yet right";
        completeChecksum(packet, header);
        EXPECT_EQ(packet, contiguous) << family;
    }
    // A segment the MSS holds is not cut.
    EXPECT_EQ(vnet::forTcpSegment(false, 20, 20, 1400, 1400).segmentation, vnet::Segmentation::none);
}

// A segment the kernel would not take is written again in smaller ones: the same bytes at the same sequence
// numbers, cut wherever the pieces of the send queue lie.
TEST(TunPackets, ASegmentCutAtALimitKeepsItsBytesInOrder)
{
    // The payload's piece sizes, the largest payload a part may carry, and how many parts are
    // expected.
    struct Case
    {
        std::vector<std::size_t> pieces;
        std::size_t limit;
        std::size_t parts;
    };
    // Worked cuts: {10} at 4 gives 4, 4, 2; {3, 1, 7, 2} at 4 gives 13 bytes as 4, 4, 4, 1; {100,
    // 50, 200} at 120 gives 120, 120, 110; a payload that fits the limit stays whole.
    for (const auto &[pieceSizes, limit, parts] : {Case{{10}, 4, 3}, Case{{4, 4}, 4, 2}, Case{{3, 1, 7, 2}, 4, 4},
                                                   Case{{100, 50, 200}, 120, 3}, Case{{5}, 5, 1}}) {
        std::vector<std::uint8_t> payload;
        std::vector<std::span<const std::uint8_t>> pieces;
        for (auto size : pieceSizes)
            payload.resize(payload.size() + size);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::size_t offset = 0;
        for (auto size : pieceSizes) {
            pieces.push_back(std::span<const std::uint8_t>(payload).subspan(offset, size));
            offset += size;
        }
        TcpHeaderFields fields{address("10.0.0.2"), 443, address("198.18.0.1"), 50000};
        fields.seq = 0xfffffff0u; // the cuts wrap around
        fields.ack = 9;
        fields.flags = tcp_flags::ack | tcp_flags::psh;
        fields.window = 512;
        std::vector<std::uint8_t> joined;
        std::vector<TcpHeaderFields> seen;
        // The callback runs once per part, in order, with that part's header fields and the slices
        // of the queue's pieces it covers, which may split a piece.
        cutSegment(fields, pieces, limit,
                   [&](const TcpHeaderFields &part, std::span<const std::span<const std::uint8_t>> partPieces) {
                       std::size_t size = 0;
                       for (const auto &piece : partPieces) {
                           joined.insert(joined.end(), piece.begin(), piece.end());
                           size += piece.size();
                       }
                       // Each part's seq is the first seq plus the bytes that came before it, in
                       // 32-bit arithmetic so it wraps as TCP does.
                       EXPECT_EQ(part.seq, fields.seq + static_cast<std::uint32_t>(joined.size() - size));
                       EXPECT_LE(size, limit);
                       seen.push_back(part);
                   });
        EXPECT_EQ(joined, payload) << limit;
        ASSERT_EQ(seen.size(), parts) << limit;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const bool last = i + 1 == seen.size();
            // Only the last part keeps the original flags, including PSH; earlier parts carry ACK
            // alone.
            EXPECT_EQ(seen[i].flags, last ? fields.flags : tcp_flags::ack) << i;
            EXPECT_EQ(seen[i].ack, fields.ack);
            EXPECT_EQ(seen[i].window, fields.window);
        }
    }
}

// An IPv4 packet beyond 64 KiB (a segment for the device to cut) has a length field of 0, as the kernel's own large
// segments do; its TCP pseudo header counts the real length.
TEST(TunPackets, AnIpv4PacketBeyond64KibCarriesALengthOfZero)
{
    // A plain 20-byte IPv4 header, rewritten for each transport size.
    std::array<std::uint8_t, 20> header{};
    for (const auto &[transportSize, field] :
         {std::pair<std::size_t, std::uint16_t>{1000, 1020}, {65515, 65535}, {65516, 0}, {262164, 0}}) {
        ip::writeHeader(header.data(), address("10.0.0.2"), address("198.18.0.1"), ip::protocolTcp, transportSize);
        EXPECT_EQ(header[2] << 8 | header[3], field) << transportSize;
        // The header checksum must still verify when the length field is 0.
        EXPECT_EQ(ip::checksum({header.data(), header.size()}), 0) << transportSize;
    }
    // The pseudo header uses the full length. 262164 & 0xffff is 20, so a length cut to 16 bits
    // would give a different sum.
    const auto large = ip::pseudoHeaderSum(address("10.0.0.2"), address("198.18.0.1"), ip::protocolTcp, 262164);
    const auto wrapped =
        ip::pseudoHeaderSum(address("10.0.0.2"), address("198.18.0.1"), ip::protocolTcp, 262164 & 0xffff);
    EXPECT_NE(large.value(), wrapped.value());
}

TEST(TunPackets, VnetHeadersReadAsTheKernelWritesThem)
{
    // struct virtio_net_hdr in the machine's order: flags, gso_type, hdr_len, gso_size, csum_start, csum_offset.
    auto raw = [](std::uint8_t flags, std::uint8_t gsoType, std::uint16_t gsoSize) {
        std::vector<std::uint8_t> bytes(vnet::headerSize);
        bytes[0] = flags;
        bytes[1] = gsoType;
        const std::uint16_t words[] = {52, gsoSize, 20, 16};
        std::memcpy(bytes.data() + 2, words, sizeof words);
        return bytes;
    };
    // A 40-byte IPv4 SYN, appended after each header under test.
    const auto syn = [] {
        TcpHeaderFields fields{address("10.0.0.1"), 40000, address("10.0.0.2"), 80, 1, 0, tcp_flags::syn, 512};
        std::vector<std::uint8_t> bytes(tcpPayloadOffset(fields));
        writeTcpPacket(bytes, fields, 0);
        return bytes;
    }();
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> header;
        bool read;
        bool trusted;
    };
    // From these cases, any nonzero flags byte marks the checksum as trusted, and both UDP
    // segmentation types are refused outright.
    const std::vector<Case> cases{
        {"plain", raw(0, 0, 0), true, false},
        {"checksum left open", raw(1, 0, 0), true, true},
        {"checksum checked by the kernel", raw(2, 0, 0), true, true},
        {"large TCP segment", raw(1, 1, 1448), true, true},
        {"large TCP segment with ECN", raw(1, 0x81, 1448), true, true},
        {"large IPv6 TCP segment", raw(1, 4, 1428), true, true},
        {"UDP cut by the kernel", raw(1, 3, 1472), false, false},
        {"UDP segments", raw(1, 5, 1472), false, false},
    };
    for (const auto &[name, header, read, trusted] : cases) {
        auto bytes = header;
        bytes.insert(bytes.end(), syn.begin(), syn.end());
        // unwrap strips the header, and the remaining bytes must be exactly the SYN.
        const auto packet = vnet::unwrap(bytes);
        ASSERT_EQ(packet.has_value(), read) << name;
        if (!packet)
            continue;
        EXPECT_EQ(packet->checksumTrusted, trusted) << name;
        EXPECT_TRUE(std::equal(packet->bytes.begin(), packet->bytes.end(), syn.begin(), syn.end())) << name;
    }
    EXPECT_FALSE(vnet::unwrap(std::vector<std::uint8_t>(vnet::headerSize - 1)));

    // read decodes every field, and write must turn them back into the same bytes.
    const auto large = vnet::read(std::span<const std::uint8_t, vnet::headerSize>(raw(1, 4, 1428)));
    EXPECT_EQ(large.segmentation, vnet::Segmentation::tcp6);
    EXPECT_EQ(large.segmentSize, 1428);
    EXPECT_EQ(large.headerLength, 52);
    EXPECT_EQ(large.checksumStart, 20);
    EXPECT_EQ(large.checksumOffset, 16);
    std::array<std::uint8_t, vnet::headerSize> written;
    vnet::write(written, large);
    EXPECT_TRUE(std::ranges::equal(written, raw(1, 4, 1428)));
}

// 100000 bytes arrive in two appends. The copy at 65000 for 30000 bytes crosses the 70000 boundary
// between them. Consuming 5 when only 1 byte is left empties the queue.
TEST(TunPackets, ByteQueueKeepsOrderAcrossChunksAndFreesWhenEmpty)
{
    ByteQueue queue;
    std::vector<std::uint8_t> big(100000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    queue.append(std::span(big).first(70000));
    queue.append(std::span(big).subspan(70000));
    ASSERT_EQ(queue.size(), big.size());
    std::vector<std::uint8_t> out(30000);
    queue.copyOut(65000, out.data(), 30000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), big.begin() + 65000));
    queue.consume(99999);
    ASSERT_EQ(queue.size(), 1U);
    queue.copyOut(0, out.data(), 1);
    EXPECT_EQ(out[0], big.back());
    queue.consume(5);
    EXPECT_TRUE(queue.empty());
}

TEST(TunPackets, ByteQueueKeepsAdoptedBuffersInPlaceAndGivesThemBackOnceRead)
{
    // The pool cache is emptied first so the cached-count checks start from zero.
    constexpr auto size = PooledBuffer::sealedStreamingSize;
    PooledBuffer::releaseCached();
    auto buffer = PooledBuffer::acquire(size);
    for (std::size_t i = 0; i < size; ++i)
        buffer.data()[i] = static_cast<std::uint8_t>(i * 13);
    // kept covers bytes 60 to 40059 of the pooled buffer. adopt takes ownership of the whole
    // buffer but queues only those bytes.
    const std::span<const std::uint8_t> kept(buffer.data() + 60, 40000);
    std::vector<std::uint8_t> expected(3000, 1);
    expected.insert(expected.end(), kept.begin(), kept.end());
    expected.insert(expected.end(), 5000, 2);

    ByteQueue queue;
    queue.append(std::span(expected).first(3000));
    queue.adopt(std::move(buffer), kept);
    queue.append(std::span(expected).last(5000));
    ASSERT_EQ(queue.size(), expected.size());
    std::vector<std::span<const std::uint8_t>> pieces;
    // From offset 2000, taking 42000 bytes gives 1000 appended bytes, the 40000 adopted bytes and
    // 1000 more appended bytes, hence three pieces.
    queue.pieces(2000, 42000, pieces);
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_EQ(pieces[1].data(), kept.data()); // not copied
    std::vector<std::uint8_t> out(expected.size());
    queue.copyOut(0, out.data(), out.size());
    EXPECT_EQ(out, expected);

    // 42999 bytes consumed leave one adopted byte unread, so the buffer is still held. Consuming
    // that byte hands the buffer back to the pool.
    queue.consume(3000 + 39999);
    EXPECT_EQ(PooledBuffer::cachedCount(size), 0U);
    queue.consume(1);
    EXPECT_EQ(PooledBuffer::cachedCount(size), 1U);
    queue.copyOut(0, out.data(), 5000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 5000, expected.end() - 5000));
}

TEST(TunRoutesPlan, AllTrafficOrTheGivenPrefixesWithTheMarkRuleFirst)
{
    // An empty prefix list routes all IPv4 traffic through the device's table.
    auto all = TunRoutes::plan(7, false, {});
    ASSERT_EQ(all.routes.size(), 1U);
    EXPECT_EQ(all.routes[0].prefix.toString(), "0.0.0.0/0");
    EXPECT_EQ(all.routes[0].table, tunRouteTable);
    ASSERT_EQ(all.rules.size(), 3U);
    EXPECT_EQ(all.rules[0].fwmark, tunSocketMark);
    // Marked packets the main table cannot route end there, before the device's table.
    EXPECT_EQ(all.rules[1].fwmark, tunSocketMark);
    EXPECT_TRUE(all.rules[1].unreachable);
    EXPECT_LT(all.rules[0].priority, all.rules[1].priority);
    EXPECT_LT(all.rules[1].priority, all.rules[2].priority);
    EXPECT_EQ(all.rules[2].table, tunRouteTable);
    EXPECT_FALSE(all.rules[2].unreachable);

    // With ipv6 on, each of the three rules is planned for both families.
    EXPECT_EQ(TunRoutes::plan(7, true, {}).rules.size(), 6U);
    // A bare address becomes a /32, the IPv6 prefix is dropped without ipv6, and an impossible
    // prefix length throws.
    auto some = TunRoutes::plan(7, false, {"10.0.0.0/8", "fd00::/8", "1.1.1.1"});
    ASSERT_EQ(some.routes.size(), 2U) << "IPv6 prefixes are left out without ipv6";
    EXPECT_EQ(some.routes[1].prefix.toString(), "1.1.1.1/32");
    EXPECT_THROW(TunRoutes::plan(7, false, {"10.0.0.0/33"}), std::invalid_argument);
}

TEST(TunRoutesPlan, TheDeviceTakesTheFirstAddressOfTheFakeRange)
{
    EXPECT_EQ(tunNetworks("198.18.0.1/16", false)[0].toString(), "198.18.0.1/16");
    EXPECT_EQ(tunNetworks("28.0.0.0/8", false)[0].toString(), "28.0.0.1/8");
    EXPECT_EQ(tunNetworks("", false)[0].toString(), "198.18.0.1/16");
    EXPECT_EQ(tunNetworks("not a range", true).size(), 2U);
}

TEST(TunDnsHijack, TargetsMatchByAddressPortAndTransport)
{
    std::vector<std::string> warnings;
    DnsHijack hijack({"any:53", "udp://10.0.0.53:5353", "tcp://10.0.0.54:853", "[fd00::53]:5300", "nonsense:x"},
                     [&](config::LogLevel, const std::string &text) { warnings.push_back(text); });
    struct Case
    {
        const char *address;
        std::uint16_t port;
        bool overUdp;
        bool overTcp;
    };
    for (const auto &c : {Case{"8.8.8.8", 53, true, true}, Case{"10.0.0.53", 5353, true, false},
                          Case{"10.0.0.54", 853, false, true}, Case{"fd00::53", 5300, true, true},
                          Case{"10.0.0.54", 5353, false, false}, Case{"10.0.0.53", 54, false, false}}) {
        // The last argument is false for a query over UDP and true for one over TCP.
        EXPECT_EQ(hijack.matches(address(c.address), c.port, false), c.overUdp) << c.address << ":" << c.port;
        EXPECT_EQ(hijack.matches(address(c.address), c.port, true), c.overTcp) << c.address << ":" << c.port;
    }
    EXPECT_EQ(warnings.size(), 1U) << "the faulty entry";
}

TEST(TunDnsHijack, ReplyAddressesSkipCompressedNamesAndOtherRecords)
{
    // A reply for a.test: a CNAME, then an A record, both named by a compression pointer to the question.
    std::vector<std::uint8_t> reply{0, 1, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
    // The question starts right after the 12-byte header, so the pointer 0xc0, 12 names it. The
    // CNAME's 2-byte data is itself such a pointer, and the A record's 4 bytes are 10.1.2.3.
    const std::vector<std::uint8_t> question{1, 'a', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
    reply.insert(reply.end(), question.begin(), question.end());
    const std::vector<std::uint8_t> cname{0xc0, 12, 0, 5, 0, 1, 0, 0, 0, 10, 0, 2, 0xc0, 12};
    reply.insert(reply.end(), cname.begin(), cname.end());
    const std::vector<std::uint8_t> a{0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 10, 0, 4, 10, 1, 2, 3};
    reply.insert(reply.end(), a.begin(), a.end());
    auto addresses = replyAddresses(reply);
    ASSERT_EQ(addresses.size(), 1U);
    EXPECT_EQ(addresses[0], address("10.1.2.3"));
    reply.resize(reply.size() - 2); // cut inside the address
    // A record cut short leaves no addresses at all rather than a partial result.
    EXPECT_TRUE(replyAddresses(reply).empty());
}

} // namespace
} // namespace tamsk::net

namespace tamsk::net {
namespace {

// A one-question query for a.test with the given id. The type fills only the low byte, with the
// high byte zero.
std::vector<std::uint8_t> queryFor(std::uint16_t id, std::uint16_t type)
{
    std::vector<std::uint8_t> query{static_cast<std::uint8_t>(id >> 8),
                                    static_cast<std::uint8_t>(id),
                                    1,
                                    0,
                                    0,
                                    1,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    1,
                                    'a',
                                    4,
                                    't',
                                    'e',
                                    's',
                                    't',
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(type),
                                    0,
                                    1};
    return query;
}

// A resolver that answers a.test with 10.1.2.3 after `delay`.
awaitable<void> slowResolver(udp::socket &socket, std::chrono::milliseconds delay)
{
    // Queries are answered one at a time. The loop ends when the receive fails, which happens once
    // the test closes the socket.
    for (;;) {
        std::array<std::uint8_t, 512> query{};
        udp::endpoint client;
        auto [ec, size] = co_await socket.async_receive_from(asio::buffer(query), client, asTuple);
        if (ec)
            co_return;
        asio::steady_timer wait(socket.get_executor(), delay);
        co_await wait.async_wait(asTuple);
        std::vector<std::uint8_t> reply(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(size));
        // The reply copies the query, keeping its id and question, and sets the answer count's low
        // byte to one. The appended answer points back to the question at offset 12.
        reply[2] = 0x81;
        reply[3] = 0x80;
        reply[7] = 1; // one answer
        const std::vector<std::uint8_t> answer{0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 10, 0, 4, 10, 1, 2, 3};
        reply.insert(reply.end(), answer.begin(), answer.end());
        co_await socket.async_send_to(asio::buffer(reply), client, asTuple);
    }
}

// The first query reaches the resolver, which waits 200 ms before answering. At 50 ms the same
// name and type is asked again under another id and must come back empty. A query of another type
// must still be answered, and the answered address must then map back to its name.
TEST(TunDnsHijack, RepeatedQueryWhileResolvingIsLeftToItsServerAndAnswersNameAddresses)
{
    asio::io_context io;
    udp::socket resolver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    asio::co_spawn(io, slowResolver(resolver, std::chrono::milliseconds(200)), asio::detached);
    DnsHijack hijack({"any:53"}, {});
    std::optional<std::vector<std::uint8_t>> first;
    // This starts engaged so the test can tell that answer actually returned an empty result.
    std::optional<std::vector<std::uint8_t>> repeated{std::vector<std::uint8_t>{}};
    std::optional<std::vector<std::uint8_t>> otherType;
    // Queries the hijack forwards go to the local resolver socket.
    const auto ask = DnsHijack::listenerAt(resolver.local_endpoint());
    asio::co_spawn(
        io, [&]() -> awaitable<void> { first = co_await hijack.answer(queryFor(1, 1), ask); }, asio::detached);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            asio::steady_timer wait(io, std::chrono::milliseconds(50));
            co_await wait.async_wait(asTuple);
            repeated = co_await hijack.answer(queryFor(2, 1), ask); // the same name and type, still in flight
            otherType = co_await hijack.answer(queryFor(3, 28), ask);
            // Closing the resolver ends its loop, so io.run_for can return before its limit.
            resolver.close();
        },
        asio::detached);
    // Caps the test at five seconds if an answer never arrives.
    io.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(first);
    EXPECT_FALSE(repeated) << "left to the server it was sent to";
    EXPECT_TRUE(otherType);
    EXPECT_EQ(hijack.hostFor(asio::ip::make_address("10.1.2.3")), "a.test");
    EXPECT_FALSE(hijack.hostFor(asio::ip::make_address("10.1.2.4")));
}

} // namespace
} // namespace tamsk::net
