#pragma once

#include "net/io/destination.h"
#include "net/io/stream.h"

#include <optional>
#include <string>

namespace tamsk::net {

namespace socks5 {
inline constexpr std::uint8_t version = 0x05;
inline constexpr std::uint8_t methodNoAuth = 0x00;
inline constexpr std::uint8_t methodUserPass = 0x02;
inline constexpr std::uint8_t methodNone = 0xff;
inline constexpr std::uint8_t commandConnect = 0x01;
inline constexpr std::uint8_t commandBind = 0x02;
inline constexpr std::uint8_t commandUdpAssociate = 0x03;

inline constexpr std::uint8_t replySucceeded = 0x00;
inline constexpr std::uint8_t replyGeneralFailure = 0x01;
inline constexpr std::uint8_t replyNotAllowed = 0x02;
inline constexpr std::uint8_t replyNetworkUnreachable = 0x03;
inline constexpr std::uint8_t replyHostUnreachable = 0x04;
inline constexpr std::uint8_t replyConnectionRefused = 0x05;
inline constexpr std::uint8_t replyTtlExpired = 0x06;
inline constexpr std::uint8_t replyCommandNotSupported = 0x07;
inline constexpr std::uint8_t replyAddressTypeNotSupported = 0x08;
} // namespace socks5

struct Socks5Credentials
{
    std::string username;
    std::string password;
};

// The client side of a SOCKS5 exchange (RFC 1928, user/password per RFC 1929): method negotiation and
// authentication, then one request. Returns the server's bound address. Throws on refusal.
awaitable<Destination> socks5Handshake(Stream &stream, const std::optional<Socks5Credentials> &credentials,
                                       std::uint8_t command, const Destination &target);

} // namespace tamsk::net
