/*
 * Builds and reads the vmess AEAD handshake and body chunks on top of OpenSSL. A command key comes
 * from the uuid by MD5. vmessKdf turns a key and a list of label strings into 32 bytes through
 * nested HMAC-SHA-256, and 16-byte keys and 12-byte nonces are cut from that output.
 * sealVmessRequest seals the request header under an encrypted auth id, and response headers use
 * keys hashed from the request body key and IV. VmessChunkCipher then carries the body in
 * length-prefixed sealed chunks, taking each nonce from a running count.
 */
#include "net/protocol/vmess_codec.h"

#include "net/protocol/aead_cipher.h"
#include "net/protocol/port_address.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <stdexcept>

namespace tamsk::net {

namespace {

using Bytes = std::vector<std::uint8_t>;
// Authentication tag length for both AEAD ciphers used here; the tag sits right after the
// ciphertext.
constexpr std::size_t tagSize = 16;
// Every AEAD nonce here is this long: KDF output cut to 12 bytes for headers, count plus IV bytes
// for chunks.
constexpr std::size_t nonceSize = 12;
// SHA-256 block size; HMAC pads or hashes its key to exactly this many bytes.
constexpr std::size_t hashBlockSize = 64;

// Views the characters as bytes without copying, so the span is valid only while the text it came
// from lives.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The hash at `level` of the KDF's chain: SHA-256 at level 0, above it HMAC keyed with keys[level - 1] over the
// hash one level down.
std::array<std::uint8_t, 32> chainedHash(std::span<const std::span<const std::uint8_t>> keys, std::size_t level,
                                         std::span<const std::uint8_t> data)
{
    // Level 0 is plain SHA-256 of the data. Every higher level is HMAC built on the level below
    // instead of on SHA-256, so one HMAC nests inside another.
    std::array<std::uint8_t, 32> digest{};
    if (level == 0) {
        SHA256(data.data(), data.size(), digest.data());
        return digest;
    }
    // Level n is keyed with the n-th key in the list, so keys[0] keys the innermost HMAC.
    auto key = keys[level - 1];
    std::array<std::uint8_t, hashBlockSize> block{};
    // As in HMAC, a key longer than a block is hashed first, here with the lower-level hash; a
    // shorter key is zero-padded by the block's initialiser.
    if (key.size() > hashBlockSize) {
        auto hashed = chainedHash(keys, level - 1, key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    // Inner message: the key block XOR 0x36, then the data. Each level calls the one below two or
    // three times, so cost grows exponentially: at least 2^level SHA-256 calls.
    Bytes inner(hashBlockSize + data.size());
    for (std::size_t i = 0; i < hashBlockSize; ++i)
        inner[i] = block[i] ^ 0x36;
    std::copy(data.begin(), data.end(), inner.begin() + hashBlockSize);
    auto innerDigest = chainedHash(keys, level - 1, inner);
    // Outer message: the key block XOR 0x5c, then the 32-byte inner digest; hashing it gives this
    // level's result.
    Bytes outer(hashBlockSize + innerDigest.size());
    for (std::size_t i = 0; i < hashBlockSize; ++i)
        outer[i] = block[i] ^ 0x5c;
    std::copy(innerDigest.begin(), innerDigest.end(), outer.begin() + hashBlockSize);
    return chainedHash(keys, level - 1, outer);
}

// Keeps the first 16 bytes of the 32-byte KDF output, the size of an AES-128 key.
VmessKey kdf16(std::span<const std::uint8_t> key, std::initializer_list<std::string_view> path)
{
    auto full = vmessKdf(key, path);
    VmessKey out;
    std::copy_n(full.begin(), out.size(), out.begin());
    return out;
}

// Keeps the first 12 bytes of the KDF output for use as a GCM nonce when sealing headers.
std::array<std::uint8_t, nonceSize> kdfNonce(std::span<const std::uint8_t> key,
                                             std::initializer_list<std::string_view> path)
{
    auto full = vmessKdf(key, path);
    std::array<std::uint8_t, nonceSize> out;
    std::copy_n(full.begin(), out.size(), out.begin());
    return out;
}

// Owns one OpenSSL cipher context and frees it on leaving scope, including when a seal throws. The
// context is null if allocation failed, so users check it before the first call.
struct CipherContext
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    ~CipherContext()
    {
        EVP_CIPHER_CTX_free(context);
    }
};

// AES-128-GCM over one message with additional data.
Bytes sealOnce(const VmessKey &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> plain)
{
    // Output is the ciphertext, as long as the plaintext under GCM, followed by the 16-byte tag.
    // Additional data goes through an update with no output buffer and is skipped when empty. Any
    // failing step throws instead of returning a partial result.
    CipherContext c;
    Bytes out(plain.size() + tagSize);
    int size = 0;
    if (!c.context || EVP_EncryptInit_ex(c.context, EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        (!aad.empty() && EVP_EncryptUpdate(c.context, nullptr, &size, aad.data(), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(c.context, out.data(), &size, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.context, out.data() + size, &size) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_AEAD_GET_TAG, tagSize, out.data() + plain.size()) != 1)
        throw std::runtime_error("AEAD seal failed");
    return out;
}

std::optional<Bytes> openOnce(const VmessKey &key, std::span<const std::uint8_t> nonce,
                              std::span<const std::uint8_t> sealed)
{
    // Input is ciphertext followed by its tag, so anything shorter than a tag cannot be valid.
    if (sealed.size() < tagSize)
        return std::nullopt;
    CipherContext c;
    Bytes out(sealed.size() - tagSize);
    int size = 0;
    // The expected tag is set before decrypting so the final step can check it; a wrong key, a
    // wrong nonce or any altered byte makes that step fail.
    bool ok = c.context && EVP_DecryptInit_ex(c.context, EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.context, EVP_CTRL_AEAD_SET_TAG, tagSize,
                                  const_cast<std::uint8_t *>(sealed.data() + out.size())) == 1 &&
              EVP_DecryptUpdate(c.context, out.data(), &size, sealed.data(), static_cast<int>(out.size())) == 1 &&
              EVP_DecryptFinal_ex(c.context, out.data() + size, &size) == 1;
    // On failure the partly decrypted bytes are dropped and only nullopt is returned.
    if (!ok)
        return std::nullopt;
    return out;
}

// Writes the 16-byte MD5 digest to `out`, which must have room for it.
void md5(const std::uint8_t *data, std::size_t size, std::uint8_t *out)
{
    unsigned int length = 0;
    EVP_Digest(data, size, out, &length, EVP_md5(), nullptr);
}

std::uint32_t crc32(std::span<const std::uint8_t> data)
{
    // Bitwise reflected CRC: the register starts as all ones and is inverted at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto byte : data) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise. The polynomial
        // is therefore XORed in only after a one is shifted out, with no branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t fnv1a(std::span<const std::uint8_t> data)
{
    // FNV-1a: XOR each byte in, then multiply; the product wraps modulo 2^32.
    std::uint32_t hash = 2166136261u;
    for (auto byte : data) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

void appendBigEndian(Bytes &out, std::uint64_t value, int bytes)
{
    // Writes the low `bytes` bytes of `value`, most significant first: value 0x1234 with bytes 2
    // gives 0x12 0x34, and any higher bytes are dropped.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::array<std::uint8_t, 16> authId(const VmessKey &commandKey, std::int64_t unixSeconds,
                                    const std::array<std::uint8_t, 4> &random)
{
    // The plaintext is 8 bytes of time, the 4 random bytes and a 4-byte CRC of those 12, making
    // exactly one 16-byte AES block.
    Bytes plain;
    appendBigEndian(plain, static_cast<std::uint64_t>(unixSeconds), 8);
    plain.insert(plain.end(), random.begin(), random.end());
    appendBigEndian(plain, crc32(plain), 4);
    auto key = kdf16(commandKey, {"AES Auth ID Encryption"});
    CipherContext c;
    std::array<std::uint8_t, 16> out{};
    int size = 0;
    // The input is exactly one block and padding is off, so one update yields all 16 output bytes
    // and no final step is needed.
    if (!c.context || EVP_EncryptInit_ex(c.context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.context, 0) != 1 ||
        EVP_EncryptUpdate(c.context, out.data(), &size, plain.data(), static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("auth id encryption failed");
    return out;
}

} // namespace

std::optional<VmessSecurity> parseVmessSecurity(std::string_view name)
{
    // An empty name and "auto" both choose AES-128-GCM, the two ChaCha20 spellings give one value,
    // and any other name is refused.
    if (name.empty() || name == "auto" || name == "aes-128-gcm")
        return VmessSecurity::aes128Gcm;
    if (name == "chacha20-poly1305" || name == "chacha20-ietf-poly1305")
        return VmessSecurity::chacha20Poly1305;
    if (name == "none")
        return VmessSecurity::none;
    return std::nullopt;
}

VmessKey vmessCommandKey(const Uuid &uuid)
{
    // The command key is MD5 of the 16 uuid bytes followed by the text of this salt.
    static constexpr std::string_view salt = "c48619fe-8f02-49e0-b9e9-edf763e17e21";
    Bytes data(uuid.begin(), uuid.end());
    data.insert(data.end(), salt.begin(), salt.end());
    VmessKey key;
    md5(data.data(), data.size(), key.data());
    return key;
}

std::array<std::uint8_t, 32> vmessKdf(std::span<const std::uint8_t> key, std::initializer_list<std::string_view> path)
{
    // The fixed label comes first, so it keys the innermost HMAC and the last path element keys
    // the outermost; `key` is the message being hashed. For path {"A"} the list holds two keys and
    // the chain runs at level 2.
    std::vector<std::span<const std::uint8_t>> keys{bytesOf("VMess AEAD KDF")};
    for (auto element : path)
        keys.push_back(bytesOf(element));
    return chainedHash(keys, keys.size(), key);
}

VmessRequest VmessRequest::fresh(const VmessKey &commandKey, VmessSecurity security, std::uint8_t command,
                                 Destination target)
{
    VmessRequest request;
    request.commandKey = commandKey;
    request.security = security;
    request.command = command;
    request.target = std::move(target);
    // Every secret and random field is filled here. The body key and IV later also yield the
    // response key and IV through vmessResponseKey.
    randomBytes(request.bodyKey);
    randomBytes(request.bodyIv);
    randomBytes({&request.responseAuth, 1});
    randomBytes(request.authRandom);
    randomBytes(request.connectionNonce);
    randomBytes({&request.paddingSize, 1});
    // Keeps the padding size within 0..15 because the header stores it in one nibble.
    request.paddingSize &= 0x0F;
    randomBytes(request.padding);
    return request;
}

std::vector<std::uint8_t> sealVmessRequest(const VmessRequest &request, std::int64_t unixSeconds)
{
    constexpr std::uint8_t optionChunkStream = 0x01;
    // Clamped again so a request not built by fresh still fits the nibble.
    const auto padding = std::min<std::uint8_t>(request.paddingSize, 15);
    // Header layout: version 1, body IV, body key, response auth byte, option byte, padding size
    // with security in one byte, a zero byte, command, port and address, padding, then a 4-byte
    // FNV-1a of everything before it.
    Bytes header{0x01};
    header.insert(header.end(), request.bodyIv.begin(), request.bodyIv.end());
    header.insert(header.end(), request.bodyKey.begin(), request.bodyKey.end());
    header.push_back(request.responseAuth);
    header.push_back(optionChunkStream);
    // Padding size goes in the high nibble and the security enum's numeric value in the low
    // nibble.
    header.push_back(static_cast<std::uint8_t>(padding << 4 | static_cast<std::uint8_t>(request.security)));
    header.push_back(0x00);
    header.push_back(request.command);
    appendPortAndAddress(header, request.target);
    header.insert(header.end(), request.padding.begin(), request.padding.begin() + padding);
    // The checksum covers every header byte appended so far, so it must stay the last step before
    // sealing. For an IPv4 target with no padding the header is 45 bytes before the checksum and
    // 49 after.
    appendBigEndian(header, fnv1a(header), 4);

    // The auth id ties the request to `unixSeconds`. It is also the additional data of both seals
    // below and, with the connection nonce, part of every KDF path.
    const auto id = authId(request.commandKey, unixSeconds, request.authRandom);
    const auto idText = std::string_view(reinterpret_cast<const char *>(id.data()), id.size());
    const auto nonceText = std::string_view(reinterpret_cast<const char *>(request.connectionNonce.data()),
                                            request.connectionNonce.size());
    Bytes length;
    // The header length, checksum included, is sealed on its own so the reader learns how long the
    // sealed header is; 49 becomes 0x00 0x31 before sealing.
    appendBigEndian(length, header.size(), 2);
    auto sealedLength =
        sealOnce(kdf16(request.commandKey, {"VMess Header AEAD Key_Length", idText, nonceText}),
                 kdfNonce(request.commandKey, {"VMess Header AEAD Nonce_Length", idText, nonceText}), id, length);
    auto sealedHeader =
        sealOnce(kdf16(request.commandKey, {"VMess Header AEAD Key", idText, nonceText}),
                 kdfNonce(request.commandKey, {"VMess Header AEAD Nonce", idText, nonceText}), id, header);

    // Wire order: auth id (16), sealed length (2 + 16), connection nonce, sealed header (header
    // size + 16).
    Bytes out(id.begin(), id.end());
    out.insert(out.end(), sealedLength.begin(), sealedLength.end());
    out.insert(out.end(), request.connectionNonce.begin(), request.connectionNonce.end());
    out.insert(out.end(), sealedHeader.begin(), sealedHeader.end());
    return out;
}

VmessKey vmessResponseKey(const VmessKey &requestKeyOrIv)
{
    // Keeps the first 16 bytes of SHA-256 of the given request key or IV; callers apply it to each
    // of the two separately.
    std::array<std::uint8_t, 32> digest;
    SHA256(requestKeyOrIv.data(), requestKeyOrIv.size(), digest.data());
    VmessKey out;
    std::copy_n(digest.begin(), out.size(), out.begin());
    return out;
}

std::vector<std::uint8_t> sealVmessResponseHeader(const VmessKey &responseKey, const VmessKey &responseIv,
                                                  std::uint8_t responseAuth)
{
    // The response header carries no command, so its length is always 4.
    const std::uint8_t header[] = {responseAuth, 0, 0, 0}; // [response auth][option][command][command length]
    const std::uint8_t length[] = {0, sizeof header};
    // Two seals with no additional data, first the 2-byte length and then the 4-byte header,
    // giving 18 + 20 = 38 bytes.
    auto out = sealOnce(kdf16(responseKey, {"AEAD Resp Header Len Key"}),
                        kdfNonce(responseIv, {"AEAD Resp Header Len IV"}), {}, length);
    auto sealedHeader = sealOnce(kdf16(responseKey, {"AEAD Resp Header Key"}),
                                 kdfNonce(responseIv, {"AEAD Resp Header IV"}), {}, header);
    out.insert(out.end(), sealedHeader.begin(), sealedHeader.end());
    return out;
}

VmessResponseParse openVmessResponseHeader(const VmessKey &responseKey, const VmessKey &responseIv,
                                           std::uint8_t responseAuth, std::span<const std::uint8_t> bytes)
{
    using Status = VmessResponseParse::Status;
    constexpr std::size_t sealedLengthSize = 2 + tagSize;
    VmessResponseParse parse;
    // The sealed length alone takes 18 bytes, and the result stays incomplete until all of them
    // arrive.
    if (bytes.size() < sealedLengthSize)
        return parse;
    auto length = openOnce(kdf16(responseKey, {"AEAD Resp Header Len Key"}),
                           kdfNonce(responseIv, {"AEAD Resp Header Len IV"}), bytes.first(sealedLengthSize));
    // A length that fails its tag means wrong keys or corrupted data, which more bytes cannot
    // mend, so it is invalid.
    if (!length) {
        parse.status = Status::invalid;
        return parse;
    }
    const std::size_t headerSize = (std::size_t((*length)[0]) << 8) | (*length)[1];
    // A header length of 4 gives 18 + 4 + 16 = 38 bytes in total. The parse keeps no state, so the
    // caller passes the buffer from its start again once more bytes arrive, and the length is
    // reopened each time.
    const auto total = sealedLengthSize + headerSize + tagSize;
    if (bytes.size() < total)
        return parse;
    auto header = openOnce(kdf16(responseKey, {"AEAD Resp Header Key"}), kdfNonce(responseIv, {"AEAD Resp Header IV"}),
                           bytes.subspan(sealedLengthSize, headerSize + tagSize));
    // [response auth][option][command][command length][command]; a command (dynamic ports) is ignored.
    if (!header || header->size() < 4 || (*header)[0] != responseAuth) {
        // A header that fails its tag, is shorter than 4 bytes, or echoes a different response
        // auth byte is refused.
        parse.status = Status::invalid;
        return parse;
    }
    parse.status = Status::complete;
    // `size` tells the caller where the first body chunk begins.
    parse.size = total;
    return parse;
}

VmessChunkCipher::VmessChunkCipher(VmessSecurity security, const VmessKey &key, const VmessKey &iv, bool encrypt)
    : iv_(iv)
{
    // With no security no context is made, and sealChunk and openChunk then copy bytes unchanged.
    if (security == VmessSecurity::none)
        return;
    context_ = EVP_CIPHER_CTX_new();
    bool ok = context_ != nullptr;
    if (ok && security == VmessSecurity::aes128Gcm) {
        // Only the key is set here; each chunk later supplies its own nonce through nextNonce.
        // `encrypt` fixes the direction for the object's whole lifetime.
        ok = EVP_CipherInit_ex(context_, EVP_aes_128_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1;
    } else if (ok) {
        // ChaCha20-Poly1305 takes a 32-byte key: MD5 of the key, then MD5 of that.
        std::array<std::uint8_t, 32> longKey;
        // Fills the first half with MD5 of the key and the second half with MD5 of that first
        // half.
        md5(key.data(), key.size(), longKey.data());
        md5(longKey.data(), 16, longKey.data() + 16);
        ok = EVP_CipherInit_ex(context_, EVP_chacha20_poly1305(), nullptr, longKey.data(), nullptr, encrypt ? 1 : 0) ==
             1;
    }
    if (!ok) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_CIPHER_CTX_free(context_);
        throw std::runtime_error("cipher initialisation failed");
    }
}

VmessChunkCipher::~VmessChunkCipher()
{
    EVP_CIPHER_CTX_free(context_);
}

void VmessChunkCipher::nextNonce(std::uint8_t *nonce)
{
    // The nonce is the count's low 16 bits big-endian, then IV bytes 2 to 11: count 1 gives 0x00
    // 0x01 followed by iv_[2..11].
    nonce[0] = static_cast<std::uint8_t>(count_ >> 8);
    nonce[1] = static_cast<std::uint8_t>(count_);
    std::memcpy(nonce + 2, iv_.data() + 2, nonceSize - 2);
    // Both sealChunk and openChunk advance the count, so each object must see chunks in stream
    // order, and a failed open still uses up a count.
    ++count_;
}

std::size_t VmessChunkCipher::sealChunk(std::span<const std::uint8_t> payload, std::uint8_t *out)
{
    // The length field counts the body, which is the payload plus overhead(); `out` must hold
    // lengthSize + bodySize bytes.
    const auto bodySize = payload.size() + overhead();
    out[0] = static_cast<std::uint8_t>(bodySize >> 8);
    out[1] = static_cast<std::uint8_t>(bodySize);
    auto *body = out + lengthSize;
    if (!context_) {
        // memmove allows `payload` and the body to overlap, so the payload may already sit inside
        // `out`.
        if (!payload.empty())
            std::memmove(body, payload.data(), payload.size());
        return lengthSize + bodySize;
    }
    std::uint8_t nonce[nonceSize];
    nextNonce(nonce);
    int size = 0;
    // Reinitialising with a null cipher and key keeps the key and sets only the new nonce. The
    // ciphertext is as long as the payload, so the tag is written right after it.
    if (EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce, 1) != 1 ||
        EVP_CipherUpdate(context_, body, &size, payload.data(), static_cast<int>(payload.size())) != 1 ||
        EVP_CipherFinal_ex(context_, body + size, &size) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, tagSize, body + payload.size()) != 1)
        throw std::runtime_error("AEAD seal failed");
    return lengthSize + bodySize;
}

std::optional<std::size_t> VmessChunkCipher::bodySize(std::span<const std::uint8_t, lengthSize> length) const
{
    // Reads the big-endian length of the next body. A value below overhead() cannot hold a valid
    // body and is refused, so the caller can stop before reading that body.
    const std::size_t size = (std::size_t(length[0]) << 8) | length[1];
    if (size < overhead())
        return std::nullopt;
    return size;
}

bool VmessChunkCipher::openChunk(std::span<const std::uint8_t> body, std::uint8_t *out)
{
    if (body.size() < overhead())
        return false;
    // The tag is the last bytes of the body, so `out` needs room for the plaintext only.
    const auto plainSize = body.size() - overhead();
    if (!context_) {
        if (plainSize > 0)
            std::memmove(out, body.data(), plainSize);
        return true;
    }
    std::uint8_t nonce[nonceSize];
    nextNonce(nonce);
    int size = 0;
    // Sets this chunk's nonce and the expected tag, then decrypts. Any failing step gives false,
    // including a tag mismatch found at the final step.
    return EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce, 0) == 1 &&
           EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, tagSize,
                               const_cast<std::uint8_t *>(body.data() + plainSize)) == 1 &&
           EVP_CipherUpdate(context_, out, &size, body.data(), static_cast<int>(plainSize)) == 1 &&
           EVP_CipherFinal_ex(context_, out + size, &size) == 1;
}

} // namespace tamsk::net
