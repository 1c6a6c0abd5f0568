#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace tamsk::net {

// `payload` after its length as 2 bytes, big-endian: the framing of DNS over TCP and of vless datagrams.
// The caller keeps the payload within 65,535 bytes.
inline std::vector<std::uint8_t> lengthPrefixed(std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> framed(2 + payload.size());
    framed[0] = static_cast<std::uint8_t>(payload.size() >> 8);
    framed[1] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), framed.begin() + 2);
    return framed;
}

} // namespace tamsk::net
