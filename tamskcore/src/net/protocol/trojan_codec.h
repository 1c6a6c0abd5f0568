#pragma once

#include "net/io/destination.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The trojan protocol inside its TLS session: [hex SHA-224 of the password] CRLF [command] [SOCKS5 address] CRLF,
// then the payload. With the UDP command, the payload is a run of packets:
// [SOCKS5 address] [2-byte big-endian length] CRLF [payload].
namespace trojan_command {
inline constexpr std::uint8_t connect = 0x01;
inline constexpr std::uint8_t udpAssociate = 0x03;
} // namespace trojan_command

// The 56 lower-case hex digits that stand for the password on the wire.
std::string trojanPasswordHash(std::string_view password);

std::vector<std::uint8_t> trojanRequest(std::string_view passwordHash, std::uint8_t command, const Destination &target);

// Appends one UDP packet; payloads over 65535 bytes cannot be framed (callers drop them).
void appendTrojanPacket(std::vector<std::uint8_t> &out, const Destination &address,
                        std::span<const std::uint8_t> payload);

struct TrojanPacketParse
{
    enum class Status
    {
        complete,
        incomplete,
        invalid
    };
    Status status = Status::incomplete;
    Destination address;
    std::size_t payloadOffset = 0; // where the payload starts in the bytes given (complete only)
    std::size_t payloadSize = 0;
};

// Reads the head of one UDP packet at the start of `bytes`; complete once the whole payload is there.
TrojanPacketParse parseTrojanPacket(std::span<const std::uint8_t> bytes);

} // namespace tamsk::net
