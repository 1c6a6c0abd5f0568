#pragma once

#include "net/io/destination.h"
#include "net/protocol/aead_cipher.h"

#include <optional>
#include <span>
#include <vector>

namespace tamsk::net {

// Shadowsocks AEAD UDP: each datagram is [salt][sealed(SOCKS5 address, payload)], sealed with the session
// key of its own salt and the zero nonce.
std::vector<std::uint8_t> sealShadowsocksPacket(const AeadSuite &suite, std::span<const std::uint8_t> masterKey,
                                                const Destination &address, std::span<const std::uint8_t> payload);

struct OpenedShadowsocksPacket
{
    Destination address;                   // the source of a reply (or the target of a request)
    std::span<const std::uint8_t> payload; // points into the caller's output buffer
};

// Opens a datagram into `out`; nullopt when it is too short, forged or carries no valid address.
std::optional<OpenedShadowsocksPacket> openShadowsocksPacket(const AeadSuite &suite,
                                                             std::span<const std::uint8_t> masterKey,
                                                             std::span<const std::uint8_t> datagram,
                                                             std::vector<std::uint8_t> &out);

} // namespace tamsk::net
