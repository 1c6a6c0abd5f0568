#include "common/digest.h"

#include <openssl/evp.h>

#include <array>

namespace tamsk {

namespace {

std::string hexDigest(std::string_view bytes, const EVP_MD *kind)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, kind, nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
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

} // namespace tamsk
