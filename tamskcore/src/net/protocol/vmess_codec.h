#pragma once

#include "net/io/destination.h"
#include "net/protocol/uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tamsk::net {

// The vmess wire format with the AEAD request header (alterId 0), as pure functions over bytes.
//
// The client opens with [auth id][sealed header length][connection nonce][sealed header]; the header carries the
// body's key and IV, the body's security and the target. The body then travels in chunks of a 2-byte big-endian
// length and the (sealed) payload. The server answers with a sealed response header, then its own chunks, keyed
// by the SHA-256 of the request's body key and IV.

enum class VmessSecurity : std::uint8_t
{
    aes128Gcm = 0x03,
    chacha20Poly1305 = 0x04,
    none = 0x05
};

// "auto" (and no value) choose AES-128-GCM; also "aes-128-gcm", "chacha20-poly1305", "none". Nothing for others.
std::optional<VmessSecurity> parseVmessSecurity(std::string_view name);

namespace vmess_command {
inline constexpr std::uint8_t tcp = 0x01;
inline constexpr std::uint8_t udp = 0x02;
} // namespace vmess_command

using VmessKey = std::array<std::uint8_t, 16>;

// MD5 of the user's UUID and the protocol's fixed salt.
VmessKey vmessCommandKey(const Uuid &uuid);
// The protocol's key derivation: nested HMAC-SHA256, salted with "VMess AEAD KDF" and then each path element.
std::array<std::uint8_t, 32> vmessKdf(std::span<const std::uint8_t> key, std::initializer_list<std::string_view> path);

struct VmessRequest
{
    VmessKey commandKey{};
    VmessSecurity security = VmessSecurity::aes128Gcm;
    std::uint8_t command = vmess_command::tcp;
    Destination target;
    VmessKey bodyKey{};
    VmessKey bodyIv{};
    std::uint8_t responseAuth = 0;
    // Random material, fixed here so that sealing is a pure function.
    std::array<std::uint8_t, 4> authRandom{};
    std::array<std::uint8_t, 8> connectionNonce{};
    std::uint8_t paddingSize = 0; // 0-15 random bytes at the end of the header
    std::array<std::uint8_t, 15> padding{};

    // A request with fresh random keys, IV, response byte, nonce and padding.
    static VmessRequest fresh(const VmessKey &commandKey, VmessSecurity security, std::uint8_t command,
                              Destination target);
};

// The request's opening bytes at the time `unixSeconds`.
std::vector<std::uint8_t> sealVmessRequest(const VmessRequest &request, std::int64_t unixSeconds);

// The key or IV of the server's direction from the request's one.
VmessKey vmessResponseKey(const VmessKey &requestKeyOrIv);

struct VmessResponseParse
{
    enum class Status
    {
        complete,
        incomplete,
        invalid // fails authentication, or answers another request
    };
    Status status = Status::incomplete;
    std::size_t size = 0; // bytes the header took (complete only)
};

// The server's side of the response header: what a server that accepted the request sends first, without a
// command. For fixtures that play the server.
std::vector<std::uint8_t> sealVmessResponseHeader(const VmessKey &responseKey, const VmessKey &responseIv,
                                                  std::uint8_t responseAuth);

// Reads the server's response header from the start of `bytes`.
VmessResponseParse openVmessResponseHeader(const VmessKey &responseKey, const VmessKey &responseIv,
                                           std::uint8_t responseAuth, std::span<const std::uint8_t> bytes);

// One direction of a vmess body: chunks sealed (or, with "none", carried plain) with a nonce of a 2-byte
// big-endian count and the IV's bytes 2-11.
class VmessChunkCipher
{
public:
    static constexpr std::size_t lengthSize = 2;
    static constexpr std::size_t maxPayload = 16 * 1024;

    VmessChunkCipher(VmessSecurity security, const VmessKey &key, const VmessKey &iv, bool encrypt);
    ~VmessChunkCipher();
    VmessChunkCipher(const VmessChunkCipher &) = delete;
    VmessChunkCipher &operator=(const VmessChunkCipher &) = delete;

    // Bytes a chunk adds to its payload after the length: the tag, or nothing with "none".
    std::size_t overhead() const
    {
        return context_ ? 16 : 0;
    }
    // Writes the length and the sealed payload (at most maxPayload bytes) to `out`; returns the bytes written.
    // An empty payload makes the chunk that ends the direction.
    std::size_t sealChunk(std::span<const std::uint8_t> payload, std::uint8_t *out);
    // The size of the chunk body announced by a length; nothing when it cannot hold even the overhead.
    std::optional<std::size_t> bodySize(std::span<const std::uint8_t, lengthSize> length) const;
    // Opens a chunk body into `out` (body.size() - overhead() bytes); false when authentication fails.
    bool openChunk(std::span<const std::uint8_t> body, std::uint8_t *out);

private:
    void nextNonce(std::uint8_t *nonce);

    EVP_CIPHER_CTX *context_ = nullptr; // null for "none"
    VmessKey iv_{};
    std::uint16_t count_ = 0;
};

} // namespace tamsk::net
