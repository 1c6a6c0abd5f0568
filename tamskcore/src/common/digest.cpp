/*
 * Produces lowercase hex digests through OpenSSL's one-shot digest call, and compares secrets by
 * hashing both sides with SHA-256 and comparing the hashes.
 */
#include "common/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace tamsk {

namespace {

std::string hexDigest(std::string_view bytes, const EVP_MD *kind)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // length becomes the digest size: 16 bytes for MD5, giving 32 hex characters, and 32 for
    // SHA-256, giving 64.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, kind, nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA5 becomes "a5".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

} // namespace

std::string md5Hex(std::string_view bytes)
{
    return hexDigest(bytes, EVP_md5());
}

std::string sha256Hex(std::string_view bytes)
{
    return hexDigest(bytes, EVP_sha256());
}

bool sameSecret(std::string_view offered, std::string_view expected)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> a{};
    std::array<unsigned char, EVP_MAX_MD_SIZE> b{};
    unsigned int length = 0;
    // Both sides become 32 bytes whatever their lengths, and CRYPTO_memcmp takes a time that does
    // not depend on where the bytes differ.
    EVP_Digest(offered.data(), offered.size(), a.data(), &length, EVP_sha256(), nullptr);
    EVP_Digest(expected.data(), expected.size(), b.data(), &length, EVP_sha256(), nullptr);
    return CRYPTO_memcmp(a.data(), b.data(), length) == 0;
}

} // namespace tamsk
