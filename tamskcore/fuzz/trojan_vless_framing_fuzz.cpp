// What the trojan, vless and WebSocket clients read from a server: trojan's UDP packets, vless's response header,
// WebSocket frame headers (with their payloads unmasked), and the UUIDs of a profile's lines.

#include "net/protocol/trojan_codec.h"
#include "net/protocol/uuid.h"
#include "net/protocol/vless_codec.h"
#include "net/protocol/websocket_frame.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::net;
    const std::span<const std::uint8_t> input(data, size);

    // A run of trojan UDP packets: each complete one must lie within the bytes read.
    for (auto rest = input; !rest.empty();) {
        const auto packet = parseTrojanPacket(rest);
        if (packet.status != TrojanPacketParse::Status::complete)
            break;
        if (packet.payloadOffset + packet.payloadSize > rest.size() || packet.payloadOffset == 0)
            std::abort();
        rest = rest.subspan(packet.payloadOffset + packet.payloadSize);
    }

    const auto vless = parseVlessResponse(input);
    if (vless.status == VlessResponseParse::Status::complete && vless.size > input.size())
        std::abort();

    // WebSocket frames one after another, masked payloads unmasked in place.
    std::vector<std::uint8_t> frames(input.begin(), input.end());
    for (std::span<std::uint8_t> rest(frames); !rest.empty();) {
        const auto parsed = parseWebSocketFrameHeader(rest);
        if (parsed.status != WebSocketHeaderParse::Status::complete)
            break;
        const auto &header = parsed.header;
        if (header.headerSize > rest.size() || header.headerSize > maxWebSocketHeaderSize)
            std::abort();
        rest = rest.subspan(header.headerSize);
        const std::size_t payload = std::size_t(std::min<std::uint64_t>(header.payloadSize, rest.size()));
        if (header.masked)
            maskWebSocketPayload(rest.first(payload), header.mask);
        rest = rest.subspan(payload);
    }

    parseUuid(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
