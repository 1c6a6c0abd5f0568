/*
 * Checks the proxy wire codecs byte for byte without a network: Trojan requests and UDP packet
 * framing, VLESS requests and responses, VMess security names, chunk sealing and request headers,
 * and WebSocket frame headers and payload masking. The parsers get whole, truncated and damaged
 * input, and each must report complete, incomplete or invalid to match. The masking routines are
 * compared with a plain byte-by-byte XOR.
 */
#include "net/protocol/aead_cipher.h"
#include "net/protocol/trojan_codec.h"
#include "net/protocol/uuid.h"
#include "net/protocol/vless_codec.h"
#include "net/protocol/vmess_codec.h"
#include "net/protocol/websocket_frame.h"

#include <gtest/gtest.h>

using namespace tamsk::net;

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}
} // namespace

TEST(TrojanCodec, RequestAndPackets)
{
    const auto hash = trojanPasswordHash("password");
    EXPECT_EQ(hash, "d63dc919e201d7bc4c825630d2cf25fdc93d4b2f0d46706d29038d01");
    auto request = trojanRequest(hash, trojan_command::connect, Destination::fromHost("example.com", 443));
    auto expected = bytesOf(hash + "\r\n");
    // 11 is the length of example.com, which follows.
    expected.insert(expected.end(), {0x01, 0x03, 11});
    auto domain = bytesOf("example.com");
    expected.insert(expected.end(), domain.begin(), domain.end());
    // Port 443 is 0x01BB, written high byte first, and the request closes with CR LF.
    expected.insert(expected.end(), {0x01, 0xBB, '\r', '\n'});
    EXPECT_EQ(request, expected);

    Bytes packets;
    const Bytes payload{1, 2, 3};
    appendTrojanPacket(packets, Destination::fromHost("10.0.0.1", 53), payload);
    appendTrojanPacket(packets, Destination::fromHost("::1", 5353), {});
    auto first = parseTrojanPacket(packets);
    ASSERT_EQ(first.status, TrojanPacketParse::Status::complete);
    EXPECT_EQ(first.address.toString(), "10.0.0.1:53");
    EXPECT_EQ(Bytes(packets.begin() + first.payloadOffset, packets.begin() + first.payloadOffset + 3), payload);
    // The second packet starts right after the first one's payload, at payloadOffset plus
    // payloadSize.
    auto second = parseTrojanPacket(std::span(packets).subspan(first.payloadOffset + first.payloadSize));
    ASSERT_EQ(second.status, TrojanPacketParse::Status::complete);
    EXPECT_EQ(second.address.toString(), "[::1]:5353");
    // A packet with an empty payload still parses as complete, with size zero.
    EXPECT_EQ(second.payloadSize, 0u);

    // Every prefix shorter than the whole first packet, payload included, is incomplete rather
    // than invalid. The parser waits for more bytes instead of misreading a cut packet.
    for (std::size_t cut = 0; cut < first.payloadOffset + 3; ++cut)
        EXPECT_EQ(parseTrojanPacket(std::span(packets).first(cut)).status, TrojanPacketParse::Status::incomplete)
            << cut;
    Bytes noLineEnd = packets;
    // The byte just before the payload ends the line after the header, and changing it makes the
    // packet invalid.
    noLineEnd[first.payloadOffset - 1] = 'x';
    EXPECT_EQ(parseTrojanPacket(noLineEnd).status, TrojanPacketParse::Status::invalid);
    // A four-byte buffer led by 0x09 is refused at once, not held as incomplete.
    EXPECT_EQ(parseTrojanPacket(Bytes{0x09, 0, 0, 0}).status, TrojanPacketParse::Status::invalid);
}

TEST(VlessCodec, RequestAndResponse)
{
    auto uuid = parseUuid("B831381D-6324-4D53-AD4F-8CDA48B30811");
    ASSERT_TRUE(uuid);
    // Case and hyphens do not matter: the upper-case hyphenated form and the bare lower-case form
    // give the same UUID.
    EXPECT_EQ(uuid, parseUuid("b831381d63244d53ad4f8cda48b30811"));
    // Refused: an empty string, one hex digit short, an underscore where a hyphen goes, and a
    // non-hex letter.
    for (auto bad : {"", "b831381d-6324-4d53-ad4f-8cda48b3081", "b831381d-6324-4d53-ad4f_8cda48b30811",
                     "g831381d-6324-4d53-ad4f-8cda48b30811"})
        EXPECT_FALSE(parseUuid(bad)) << bad;

    auto request = vlessRequest(*uuid, vless_command::tcp, Destination::fromHost("1.2.3.4", 80));
    Bytes expected{0x00};
    expected.insert(expected.end(), uuid->begin(), uuid->end());
    expected.insert(expected.end(), {0x00, 0x01, 0x00, 0x50, 0x01, 1, 2, 3, 4});
    EXPECT_EQ(request, expected);

    using Status = VlessResponseParse::Status;
    EXPECT_EQ(parseVlessResponse(Bytes{}).status, Status::incomplete);
    EXPECT_EQ(parseVlessResponse(Bytes{0x00}).status, Status::incomplete);
    // The second byte announces two more bytes but only one follows, so the parser waits.
    EXPECT_EQ(parseVlessResponse(Bytes{0x00, 0x02, 0xAA}).status, Status::incomplete);
    auto withAddons = parseVlessResponse(Bytes{0x00, 0x01, 0xAA, 'd'});
    EXPECT_EQ(withAddons.status, Status::complete);
    // The header is the two leading bytes plus the one announced byte, 3 in all, and the trailing
    // 'd' is left as payload.
    EXPECT_EQ(withAddons.size, 3u);
    // A first byte other than zero is refused.
    EXPECT_EQ(parseVlessResponse(Bytes{0x01, 0x00}).status, Status::invalid);
}

TEST(VmessCodec, SecurityNames)
{
    // An empty name and auto both pick AES-128-GCM, and unknown names give no value.
    EXPECT_EQ(parseVmessSecurity(""), VmessSecurity::aes128Gcm);
    EXPECT_EQ(parseVmessSecurity("auto"), VmessSecurity::aes128Gcm);
    EXPECT_EQ(parseVmessSecurity("aes-128-gcm"), VmessSecurity::aes128Gcm);
    EXPECT_EQ(parseVmessSecurity("chacha20-poly1305"), VmessSecurity::chacha20Poly1305);
    EXPECT_EQ(parseVmessSecurity("none"), VmessSecurity::none);
    EXPECT_FALSE(parseVmessSecurity("aes-256-cfb"));
    EXPECT_FALSE(parseVmessSecurity("zero"));
}

TEST(VmessCodec, ChunksOpenInOrderAndRefuseTampering)
{
    for (auto security : {VmessSecurity::aes128Gcm, VmessSecurity::chacha20Poly1305, VmessSecurity::none}) {
        VmessKey key{}, iv{};
        randomBytes(key);
        randomBytes(iv);
        VmessChunkCipher sealer(security, key, iv, true);
        VmessChunkCipher opener(security, key, iv, false);
        // Room for three chunks, each with up to 32 bytes beyond its payload.
        Bytes wire(3 * (VmessChunkCipher::maxPayload + 32));
        std::size_t used = 0;
        const Bytes first(VmessChunkCipher::maxPayload, 'a');
        const Bytes second{'b', 'c'};
        used += sealer.sealChunk(first, wire.data() + used);
        used += sealer.sealChunk(second, wire.data() + used);
        used += sealer.sealChunk({}, wire.data() + used);
        wire.resize(used);

        std::size_t offset = 0;
        std::vector<Bytes> opened;
        while (offset < wire.size()) {
            // bodySize reads the two-byte length in front of each chunk. The sealed body follows
            // it, so the next chunk starts 2 + size bytes on.
            auto size = opener.bodySize(std::span<const std::uint8_t, 2>(wire.data() + offset, 2));
            ASSERT_TRUE(size);
            // The extra byte gives the empty last chunk a one-byte buffer. The resize after
            // opening trims the buffer to the payload, size minus overhead.
            Bytes plain(*size - opener.overhead() + 1);
            ASSERT_TRUE(opener.openChunk({wire.data() + offset + 2, *size}, plain.data()));
            plain.resize(*size - opener.overhead());
            opened.push_back(plain);
            offset += 2 + *size;
        }
        ASSERT_EQ(opened.size(), 3u);
        EXPECT_EQ(opened[0], first);
        EXPECT_EQ(opened[1], second);
        EXPECT_TRUE(opened[2].empty()) << "the empty chunk ends the direction";

        // The tamper checks run only for the two AEAD choices.
        if (security == VmessSecurity::none)
            continue;
        VmessChunkCipher freshOpener(security, key, iv, false);
        Bytes tampered = wire;
        // Byte 5 lies inside the first chunk's sealed body, after its two-byte length. Flipping
        // one bit there must make opening fail.
        tampered[5] ^= 0x01;
        Bytes plain(VmessChunkCipher::maxPayload);
        EXPECT_FALSE(freshOpener.openChunk({tampered.data() + 2, VmessChunkCipher::maxPayload + 16}, plain.data()));
        const std::uint8_t tooShort[2] = {0x00, 0x0F};
        EXPECT_FALSE(freshOpener.bodySize(tooShort)) << "a sealed chunk holds at least its tag";
    }
}

TEST(VmessCodec, ResponseHeaderNeedsTheRequestsKeys)
{
    VmessKey key{}, iv{};
    randomBytes(key);
    randomBytes(iv);
    using Status = VmessResponseParse::Status;
    Bytes garbage(64, 0x5A);
    // With only 17 bytes the parser reports incomplete even for garbage. With all 64 it reports
    // invalid.
    EXPECT_EQ(openVmessResponseHeader(key, iv, 7, std::span(garbage).first(17)).status, Status::incomplete);
    EXPECT_EQ(openVmessResponseHeader(key, iv, 7, garbage).status, Status::invalid);

    // The request header: auth id (16), sealed length (18), nonce (8), then the sealed header.
    auto uuid = parseUuid("b831381d-6324-4d53-ad4f-8cda48b30811");
    auto request = VmessRequest::fresh(vmessCommandKey(*uuid), VmessSecurity::aes128Gcm, vmess_command::tcp,
                                       Destination::fromHost("example.com", 80));
    // With no padding the header has a fixed size that can be checked.
    request.paddingSize = 0;
    auto sealed = sealVmessRequest(request, 1700000000);
    // This adds up to 57 bytes, 11 of them for example.com. The whole request is then 16 + 18 + 8
    // + 57 + 16 = 115 bytes.
    const std::size_t header = 1 + 16 + 16 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 11 + 4;
    EXPECT_EQ(sealed.size(), 16 + 18 + 8 + header + 16);
    EXPECT_NE(sealVmessRequest(request, 1700000001), sealed) << "the auth id carries the time";
}

TEST(WebSocketFrame, HeadersParseAsWritten)
{
    using Status = WebSocketHeaderParse::Status;
    const WebSocketMask mask{1, 2, 3, 4};
    // Sizes on both sides of the 7-bit, 16-bit and 64-bit length forms, plus one far beyond 32
    // bits.
    for (std::uint64_t size : {0ull, 125ull, 126ull, 65535ull, 65536ull, 1ull << 40}) {
        std::uint8_t header[maxWebSocketHeaderSize];
        auto length = writeWebSocketFrameHeader(header, websocket_opcode::binary, size, &mask);
        auto parse = parseWebSocketFrameHeader({header, length});
        ASSERT_EQ(parse.status, Status::complete) << size;
        EXPECT_EQ(parse.header.payloadSize, size);
        EXPECT_EQ(parse.header.headerSize, length);
        EXPECT_TRUE(parse.header.masked);
        EXPECT_EQ(parse.header.mask, mask);
        // For every size, a header one byte short of what was written is incomplete.
        EXPECT_EQ(parseWebSocketFrameHeader({header, length - 1}).status, Status::incomplete) << size;
    }
    struct Case
    {
        Bytes bytes;
        const char *why;
    };
    for (const auto &bad : {Case{{0xC2, 0x00}, "a reserved bit"}, Case{{0x83, 0x00}, "an unknown opcode"},
                            Case{{0x09, 0x00}, "a fragmented ping"}, Case{{0x88, 0x7E, 0x00, 0x80}, "a long close"},
                            Case{{0x82, 0x7E, 0x00, 0x10}, "a 16-bit length under 126"},
                            Case{{0x82, 0x7F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, "a 64-bit length under 65536"},
                            Case{{0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}, "a length with the top bit set"}})
        EXPECT_EQ(parseWebSocketFrameHeader(bad.bytes).status, Status::invalid) << bad.why;

    // Long enough for the block-wise, word-wise and byte-wise parts of the masking loop.
    Bytes payload(203);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    auto masked = payload;
    maskWebSocketPayload(masked, mask);
    for (std::size_t i = 0; i < payload.size(); ++i)
        ASSERT_EQ(masked[i], payload[i] ^ mask[i % 4]) << "byte " << i;
    // Masking into another buffer gives the same bytes.
    Bytes copied(payload.size());
    maskWebSocketPayload(payload, copied.data(), mask);
    EXPECT_EQ(copied, masked);
    // Masking in two pieces equals masking at once; masking twice restores.
    auto pieces = payload;
    // The offset tells where in the mask the second piece starts: 5 bytes in, it resumes at mask
    // index 1.
    maskWebSocketPayload(std::span(pieces).first(5), mask, 0);
    maskWebSocketPayload(std::span(pieces).subspan(5), mask, 5);
    EXPECT_EQ(pieces, masked);
    maskWebSocketPayload(masked, mask);
    EXPECT_EQ(masked, payload);

    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << "RFC 6455's example";
}

// Masking word- and block-wise gives what masking byte by byte gives, for every length through the block, word and
// byte parts, every offset into the mask, and data at any alignment, in place and into another buffer.
TEST(WebSocketFrame, MaskingMatchesByteByByteAtAnyLengthOffsetAndAlignment)
{
    const WebSocketMask mask{0x9d, 0x01, 0xf3, 0x5a};
    // Eight spare bytes in front let the data start at any of eight alignments.
    Bytes source(8 + 200);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 31 + 7);
    for (std::size_t length = 0; length <= 150; ++length)
        for (std::uint64_t offset : {0ull, 1ull, 2ull, 3ull, 4ull, 7ull, (1ull << 32) + 3}) {
            for (std::size_t misalign = 0; misalign < 8; ++misalign) {
                const std::span<const std::uint8_t> from(source.data() + misalign, length);
                Bytes reference(from.begin(), from.end());
                for (std::size_t i = 0; i < length; ++i)
                    reference[i] ^= mask[(offset + i) % 4];

                Bytes inPlace(source);
                maskWebSocketPayload(std::span(inPlace).subspan(misalign, length), mask, offset);
                ASSERT_TRUE(std::equal(reference.begin(), reference.end(), inPlace.begin() + misalign))
                    << "in place: length " << length << ", offset " << offset << ", misaligned by " << misalign;

                Bytes copied(length + 8);
                // The destination sits at 7 - misalign, so source and destination alignments vary
                // against each other.
                maskWebSocketPayload(from, copied.data() + (7 - misalign), mask, offset);
                ASSERT_TRUE(std::equal(reference.begin(), reference.end(), copied.begin() + (7 - misalign)))
                    << "copied: length " << length << ", offset " << offset << ", misaligned by " << misalign;
            }
        }
}
