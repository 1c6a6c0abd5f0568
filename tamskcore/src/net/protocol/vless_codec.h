#pragma once

#include "net/io/destination.h"
#include "net/protocol/uuid.h"

#include <span>
#include <vector>

namespace tamsk::net {

// The vless request header, without flow: [version 0] [uuid] [addons length 0] [command] [port and address].
// The server answers [version 0] [addons length] [addons] before the target's bytes. With the UDP command each
// datagram travels as a 2-byte big-endian length and the payload.
namespace vless_command {
inline constexpr std::uint8_t tcp = 0x01;
inline constexpr std::uint8_t udp = 0x02;
} // namespace vless_command

std::vector<std::uint8_t> vlessRequest(const Uuid &uuid, std::uint8_t command, const Destination &target);

struct VlessResponseParse
{
    enum class Status
    {
        complete,
        incomplete,
        invalid
    };
    Status status = Status::incomplete;
    std::size_t size = 0;
};

// Reads the server's answer at the start of `bytes`.
VlessResponseParse parseVlessResponse(std::span<const std::uint8_t> bytes);

} // namespace tamsk::net
