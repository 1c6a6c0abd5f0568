#pragma once

#include "net/io/destination.h"

#include <span>
#include <vector>

namespace tamsk::net {

// The SOCKS5 address form (ATYP, address, port) that SOCKS5 and shadowsocks both carry.
namespace socks_atyp {
inline constexpr std::uint8_t ipv4 = 0x01;
inline constexpr std::uint8_t domain = 0x03;
inline constexpr std::uint8_t ipv6 = 0x04;
} // namespace socks_atyp

void appendSocksAddress(std::vector<std::uint8_t> &out, const Destination &destination);

struct SocksAddressParse
{
    enum class Status
    {
        complete,
        incomplete,
        badType,
        badDomain
    };
    Status status = Status::incomplete;
    Destination destination;
    std::size_t size = 0; // bytes the address took (complete only)
};

// Reads one address from the start of `bytes`.
SocksAddressParse parseSocksAddress(std::span<const std::uint8_t> bytes);

// Bytes still needed to know the full size of an address whose first bytes are `bytes` (at least the ATYP).
// Returns 0 for an unknown address type.
std::size_t socksAddressSize(std::span<const std::uint8_t> bytes);

} // namespace tamsk::net
