#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tamsk::net {

// The shadowsocks AEAD ciphers: their sizes and the OpenSSL cipher behind each.
struct AeadSuite
{
    std::string_view name;
    std::size_t keySize = 0;
    std::size_t saltSize = 0; // equals the key size for every AEAD cipher of the family
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    const EVP_CIPHER *(*cipher)() = nullptr;

    // "aes-128-gcm", "aes-256-gcm" or "chacha20-ietf-poly1305"; nullopt for anything else.
    static std::optional<AeadSuite> fromName(std::string_view name);
};

// The master key from a password: OpenSSL's EVP_BytesToKey with MD5, no salt, one round.
std::vector<std::uint8_t> deriveMasterKey(std::string_view password, std::size_t keySize);
// The per-session key: HKDF-SHA1 over the master key with the session salt and the info "ss-subkey".
std::vector<std::uint8_t> deriveSubkey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> salt);

// One direction of an AEAD session: a key and a little-endian nonce counter that advances after every
// sealed or opened message.
class AeadCrypter
{
public:
    AeadCrypter(const AeadSuite &suite, std::span<const std::uint8_t> key, bool encrypt);
    ~AeadCrypter();
    AeadCrypter(const AeadCrypter &) = delete;
    AeadCrypter &operator=(const AeadCrypter &) = delete;

    // Writes plain.size() + tagSize bytes to `out`.
    void seal(std::span<const std::uint8_t> plain, std::uint8_t *out);
    // Opens ciphertext-with-tag into `out` (sealed.size() - tagSize bytes); false when authentication fails.
    bool open(std::span<const std::uint8_t> sealed, std::uint8_t *out);

private:
    void advanceNonce();

    EVP_CIPHER_CTX *context_ = nullptr;
    std::uint8_t nonce_[AeadSuite::nonceSize] = {};
};

// Fills `out` with cryptographically random bytes.
void randomBytes(std::span<std::uint8_t> out);

} // namespace tamsk::net
