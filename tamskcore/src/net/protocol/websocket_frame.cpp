/*
 * Reads and writes RFC 6455 frame headers, masks payloads and computes the handshake's accept
 * value, all as pure functions over bytes the caller owns. parseWebSocketFrameHeader reports
 * incomplete until the whole header, with any extended length and mask, is present, so a reader
 * can call it again after each read. writeWebSocketFrameHeader emits the shortest length encoding,
 * which is the form the parser demands. The mask functions take the payload offset, so one frame
 * can be masked or unmasked in several pieces.
 */
#include "net/protocol/websocket_frame.h"

#include "net/protocol/base64.h"

#include <openssl/sha.h>

#include <cstring>

namespace tamsk::net {

// Returns the default incomplete status whenever the bytes end before the header does; no payload
// byte is looked at.
WebSocketHeaderParse parseWebSocketFrameHeader(std::span<const std::uint8_t> bytes)
{
    using Status = WebSocketHeaderParse::Status;
    WebSocketHeaderParse parse;
    if (bytes.size() < 2)
        return parse;
    auto &header = parse.header;
    header.fin = (bytes[0] & 0x80) != 0;
    header.opcode = bytes[0] & 0x0F;
    header.masked = (bytes[1] & 0x80) != 0;
    // Control frames are the opcodes with bit 0x08 set: close, ping and pong.
    const bool control = (header.opcode & 0x08) != 0;
    // Accepted opcodes are 0-2 and 8-10; the reserved 3-7 and 11-15 make the frame invalid.
    const bool known = header.opcode <= websocket_opcode::binary || header.opcode == websocket_opcode::close ||
                       header.opcode == websocket_opcode::ping || header.opcode == websocket_opcode::pong;
    std::uint64_t length = bytes[1] & 0x7F;
    // Any of the three reserved bits fails the frame, as does a control frame that is not final or
    // whose 7-bit length exceeds 125; this also rejects 126 and 127 on control frames.
    if ((bytes[0] & 0x70) != 0 || !known || (control && (!header.fin || length > 125))) {
        parse.status = Status::invalid;
        return parse;
    }
    std::size_t size = 2;
    // 126 announces a 2-byte length and 127 an 8-byte one; for example a second byte of 0x7E needs
    // 4 bytes before the mask can start.
    std::size_t lengthBytes = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (bytes.size() < size + lengthBytes)
        return parse;
    if (lengthBytes > 0) {
        length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i)
            length = (length << 8) | bytes[size + i];
        size += lengthBytes;
        // A 2-byte length below 126 would fit in 7 bits, and an 8-byte length must exceed 0xFFFF
        // with its top bit clear; an 8-byte length of 300 is therefore invalid.
        const bool minimal = lengthBytes == 2 ? length >= 126 : length > 0xFFFF && (length >> 63) == 0;
        if (!minimal) {
            parse.status = Status::invalid;
            return parse;
        }
    }
    if (header.masked) {
        if (bytes.size() < size + 4)
            return parse;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(size), 4, header.mask.begin());
        size += 4;
    }
    // headerSize is where the payload starts: a masked frame with a 2-byte length has 2 + 2 + 4 =
    // 8.
    header.payloadSize = length;
    header.headerSize = size;
    parse.status = Status::complete;
    return parse;
}

std::size_t writeWebSocketFrameHeader(std::uint8_t *out, std::uint8_t opcode, std::uint64_t payloadSize,
                                      const WebSocketMask *mask)
{
    std::size_t size = 0;
    // FIN always set and reserved bits clear: every frame written is a final one.
    out[size++] = static_cast<std::uint8_t>(0x80 | opcode);
    const std::uint8_t maskBit = mask ? 0x80 : 0x00;
    if (payloadSize < 126) {
        out[size++] = static_cast<std::uint8_t>(maskBit | payloadSize);
    } else if (payloadSize <= 0xFFFF) {
        out[size++] = maskBit | 126;
        out[size++] = static_cast<std::uint8_t>(payloadSize >> 8);
        out[size++] = static_cast<std::uint8_t>(payloadSize);
    } else {
        // For 70000 bytes: 127, then 00 00 00 00 00 01 11 70, a 10-byte header, 14 with a mask.
        out[size++] = maskBit | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            out[size++] = static_cast<std::uint8_t>(payloadSize >> shift);
    }
    if (mask)
        for (auto byte : *mask)
            out[size++] = byte;
    return size;
}

void maskWebSocketPayload(std::span<std::uint8_t> bytes, const WebSocketMask &mask, std::uint64_t offset)
{
    // Masks in place by passing the span's own storage as the output.
    maskWebSocketPayload(bytes, bytes.data(), mask, offset);
}

void maskWebSocketPayload(std::span<const std::uint8_t> from, std::uint8_t *out, const WebSocketMask &mask,
                          std::uint64_t offset)
{
    std::size_t i = 0;
    // Word-wise: the mask repeated as a 64-bit pattern, rotated to the offset.
    std::uint8_t pattern[8];
    // Since 8 is a multiple of 4, every 8-byte step starts at the same mask phase; with offset 1
    // the pattern is mask[1], mask[2], mask[3], mask[0] twice. Copying bytes into the word keeps
    // this independent of endianness.
    for (std::size_t k = 0; k < 8; ++k)
        pattern[k] = mask[(offset + k) % 4];
    std::uint64_t word;
    std::memcpy(&word, pattern, 8);
    // Blocks of a fixed size, which compilers turn into vector instructions.
    constexpr std::size_t block = 64;
    for (; i + block <= from.size(); i += block) {
        std::uint64_t chunk[block / 8];
        std::memcpy(chunk, from.data() + i, block);
        for (auto &c : chunk)
            c ^= word;
        std::memcpy(out + i, chunk, block);
    }
    for (; i + 8 <= from.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, from.data() + i, 8);
        chunk ^= word;
        std::memcpy(out + i, &chunk, 8);
    }
    // The tail indexes the mask directly; i is a multiple of 8 here, so its phase matches the
    // words.
    for (; i < from.size(); ++i)
        out[i] = from[i] ^ mask[(offset + i) % 4];
}

std::string webSocketAccept(std::string_view key)
{
    // The fixed GUID RFC 6455 appends to the key; the answer is the base64 of the SHA-1 of key and
    // GUID.
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string text(key);
    text += guid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return base64Encode({reinterpret_cast<const char *>(digest), sizeof digest});
}

} // namespace tamsk::net
