#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamsk::net {

// WebSocket framing (RFC 6455) as a client speaks it: frames we send are masked, frames we receive are not.
namespace websocket_opcode {
inline constexpr std::uint8_t continuation = 0x0;
inline constexpr std::uint8_t text = 0x1;
inline constexpr std::uint8_t binary = 0x2;
inline constexpr std::uint8_t close = 0x8;
inline constexpr std::uint8_t ping = 0x9;
inline constexpr std::uint8_t pong = 0xA;
} // namespace websocket_opcode

using WebSocketMask = std::array<std::uint8_t, 4>;

// The longest frame header: 2 bytes, an 8-byte length and a mask.
inline constexpr std::size_t maxWebSocketHeaderSize = 14;

struct WebSocketFrameHeader
{
    bool fin = true;
    std::uint8_t opcode = 0;
    bool masked = false;
    WebSocketMask mask{};
    std::uint64_t payloadSize = 0;
    std::size_t headerSize = 0;
};

struct WebSocketHeaderParse
{
    enum class Status
    {
        complete,
        incomplete,
        invalid // reserved bits, an unknown opcode, a fragmented or long control frame, a non-minimal length
    };
    Status status = Status::incomplete;
    WebSocketFrameHeader header;
};

// Reads one frame header from the start of `bytes`.
WebSocketHeaderParse parseWebSocketFrameHeader(std::span<const std::uint8_t> bytes);

// Writes a final frame's header for `payloadSize` bytes to `out` (room for maxWebSocketHeaderSize); masked when
// `mask` is given. Returns the header's size.
std::size_t writeWebSocketFrameHeader(std::uint8_t *out, std::uint8_t opcode, std::uint64_t payloadSize,
                                      const WebSocketMask *mask);

// XORs `bytes` with the mask; `offset` is the position of bytes[0] within the frame's payload.
void maskWebSocketPayload(std::span<std::uint8_t> bytes, const WebSocketMask &mask, std::uint64_t offset = 0);
// The same, writing the masked bytes to `out` (room for from.size(); may be from.data()) in the same pass.
void maskWebSocketPayload(std::span<const std::uint8_t> from, std::uint8_t *out, const WebSocketMask &mask,
                          std::uint64_t offset = 0);

// The Sec-WebSocket-Accept value a server must answer to the client's Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);

} // namespace tamsk::net
