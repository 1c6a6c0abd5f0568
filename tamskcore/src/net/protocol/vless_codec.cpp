/*
 * Builds the vless request header and reads the server's short answer. Both functions keep no
 * state; the caller sends the bytes or skips them.
 */
#include "net/protocol/vless_codec.h"

#include "net/protocol/port_address.h"

namespace tamsk::net {

std::vector<std::uint8_t> vlessRequest(const Uuid &uuid, std::uint8_t command, const Destination &target)
{
    std::vector<std::uint8_t> out;
    // This is room for the longest header: version, uuid, the addons and command bytes, port,
    // type, and a 255-byte domain with its length byte.
    out.reserve(1 + uuid.size() + 2 + 1 + 2 + 256);
    out.push_back(0x00); // version
    out.insert(out.end(), uuid.begin(), uuid.end());
    out.push_back(0x00); // no addons
    out.push_back(command);
    appendPortAndAddress(out, target);
    return out;
}

VlessResponseParse parseVlessResponse(std::span<const std::uint8_t> bytes)
{
    VlessResponseParse parse;
    if (bytes.empty())
        return parse;
    // Only version 0 is accepted.
    if (bytes[0] != 0x00) {
        parse.status = VlessResponseParse::Status::invalid;
        return parse;
    }
    // The answer is complete only once the addons, whose length is byte 1, have fully arrived;
    // {0x00, 0x00} is then a complete 2-byte answer.
    if (bytes.size() < 2 || bytes.size() < 2 + std::size_t(bytes[1]))
        return parse;
    parse.status = VlessResponseParse::Status::complete;
    parse.size = 2 + std::size_t(bytes[1]);
    return parse;
}

} // namespace tamsk::net
