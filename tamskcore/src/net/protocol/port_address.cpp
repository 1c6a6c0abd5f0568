/*
 * Appends the vmess and vless address form to a byte buffer: the port in big-endian order first,
 * then a one-byte type and the raw address. Only the address kind decides the branch.
 */
#include "net/protocol/port_address.h"

namespace tamsk::net {

void appendPortAndAddress(std::vector<std::uint8_t> &out, const Destination &destination)
{
    out.push_back(static_cast<std::uint8_t>(destination.port >> 8));
    out.push_back(static_cast<std::uint8_t>(destination.port & 0xff));
    if (destination.isDomain()) {
        // The length byte holds at most 255, so a 300-byte host is written as its first 255 bytes
        // with length byte 255.
        auto size = std::min<std::size_t>(destination.host.size(), 255);
        out.push_back(0x02);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), destination.host.begin(), destination.host.begin() + static_cast<std::ptrdiff_t>(size));
    } else if (destination.ip.is_v4()) {
        out.push_back(0x01);
        auto bytes = destination.ip.to_v4().to_bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
        out.push_back(0x03);
        auto bytes = destination.ip.to_v6().to_bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

} // namespace tamsk::net
