/*
 * Wraps the OpenSSL pieces the AEAD protocols need: a name-to-suite table, MD5 and HKDF key
 * derivation, an AEAD sealer and opener with a counter nonce, and random bytes. Each AeadCrypter
 * keeps one cipher context with its key set once; every seal or open sets only the current nonce,
 * then advances it, so the sealer and opener of each direction must process chunks in the same
 * order.
 */
#include "net/protocol/aead_cipher.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tamsk::net {

std::optional<AeadSuite> AeadSuite::fromName(std::string_view name)
{
    if (name == "aes-128-gcm")
        return AeadSuite{"aes-128-gcm", 16, 16, &EVP_aes_128_gcm};
    if (name == "aes-256-gcm")
        return AeadSuite{"aes-256-gcm", 32, 32, &EVP_aes_256_gcm};
    // Both names give the same suite under the first name.
    if (name == "chacha20-ietf-poly1305" || name == "chacha20-poly1305")
        return AeadSuite{"chacha20-ietf-poly1305", 32, 32, &EVP_chacha20_poly1305};
    return std::nullopt;
}

std::vector<std::uint8_t> deriveMasterKey(std::string_view password, std::size_t keySize)
{
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> block;
    std::uint8_t digest[16];
    while (key.size() < keySize) {
        // The first block is the password alone; each later block is the previous digest followed
        // by the password.
        block.assign(digest, digest + (key.empty() ? 0 : 16));
        block.insert(block.end(), password.begin(), password.end());
        unsigned int size = 0;
        EVP_Digest(block.data(), block.size(), digest, &size, EVP_md5(), nullptr);
        // Each round adds 16 bytes, so a 32-byte key takes two rounds and the last digest is cut
        // to keySize.
        key.insert(key.end(), digest, digest + 16);
    }
    key.resize(keySize);
    return key;
}

std::vector<std::uint8_t> deriveSubkey(std::span<const std::uint8_t> masterKey, std::span<const std::uint8_t> salt)
{
    // sizeof includes the terminating zero, which is why the info length below subtracts one.
    static constexpr unsigned char info[] = "ss-subkey";
    // The subkey has the master key's length.
    std::vector<std::uint8_t> subkey(masterKey.size());
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::size_t size = subkey.size();
    bool ok = context && EVP_PKEY_derive_init(context) > 0 && EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha1()) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_salt(context, salt.data(), static_cast<int>(salt.size())) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_key(context, masterKey.data(), static_cast<int>(masterKey.size())) > 0 &&
              EVP_PKEY_CTX_add1_hkdf_info(context, info, sizeof info - 1) > 0 &&
              EVP_PKEY_derive(context, subkey.data(), &size) > 0;
    // The context is freed before the failure check, so a failure partway does not leak it.
    EVP_PKEY_CTX_free(context);
    if (!ok)
        throw std::runtime_error("HKDF failed");
    return subkey;
}

AeadCrypter::AeadCrypter(const AeadSuite &suite, std::span<const std::uint8_t> key, bool encrypt)
{
    context_ = EVP_CIPHER_CTX_new();
    // Only the key is set here; the nonce is supplied on each seal and open.
    if (!context_ || EVP_CipherInit_ex(context_, suite.cipher(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cipher initialisation failed");
}

AeadCrypter::~AeadCrypter()
{
    EVP_CIPHER_CTX_free(context_);
}

void AeadCrypter::advanceNonce()
{
    // Increments the nonce as a little-endian counter: the carry moves on only past a byte that
    // wrapped to zero.
    for (auto &byte : nonce_)
        if (++byte != 0)
            break;
}

void AeadCrypter::seal(std::span<const std::uint8_t> plain, std::uint8_t *out)
{
    int size = 0;
    if (EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce_, 1) != 1 ||
        EVP_CipherUpdate(context_, out, &size, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_CipherFinal_ex(context_, out + size, &size) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, AeadSuite::tagSize, out + plain.size()) != 1)
        throw std::runtime_error("AEAD seal failed");
    advanceNonce();
}

bool AeadCrypter::open(std::span<const std::uint8_t> sealed, std::uint8_t *out)
{
    if (sealed.size() < AeadSuite::tagSize)
        return false;
    // The last tag-size bytes of the sealed input are the tag; the rest is ciphertext.
    auto plainSize = sealed.size() - AeadSuite::tagSize;
    int size = 0;
    bool ok = EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce_, 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, AeadSuite::tagSize,
                                  const_cast<std::uint8_t *>(sealed.data() + plainSize)) == 1 &&
              EVP_CipherUpdate(context_, out, &size, sealed.data(), static_cast<int>(plainSize)) == 1 &&
              EVP_CipherFinal_ex(context_, out + size, &size) == 1;
    // The nonce advances whether or not the tag matched.
    advanceNonce();
    return ok;
}

void randomBytes(std::span<std::uint8_t> out)
{
    // Throws rather than return a buffer filled with anything but random bytes.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        throw std::runtime_error("random source failed");
}

} // namespace tamsk::net
