#pragma once

#include "net/io/destination.h"

#include <vector>

namespace tamsk::net {

// The address form of vmess and vless request headers: the port (2 bytes, big-endian) first, then the type
// (1 IPv4, 2 domain with a length byte, 3 IPv6) and the address.
void appendPortAndAddress(std::vector<std::uint8_t> &out, const Destination &destination);

} // namespace tamsk::net
