/*
 * Checks proxy credentials against a SHA-256 digest per configured user, taken over the user
 * name's length, the name and the password. admits compares the offered digest with every stored
 * one via CRYPTO_memcmp and never stops early; admitsProxyAuthorization parses a Basic header
 * value and hands the decoded halves to admits.
 */
#include "net/inbound/inbound_credentials.h"

#include "common/text.h"
#include "net/protocol/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace tamsk::net {

InboundCredentials::InboundCredentials(const std::vector<config::Credential> &users)
{
    for (const auto &user : users)
        digests_.push_back(digestOf(user.user, user.password));
}

// Comparing fixed-size digests keeps the comparison's time independent of the lengths and contents.
InboundCredentials::Digest InboundCredentials::digestOf(std::string_view user, std::string_view password)
{
    Digest digest{};
    const std::uint64_t userSize = user.size();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // The length prefix keeps splits apart: user "ab" with password "c" and user "a" with password
    // "bc" hash differently.
    EVP_DigestUpdate(context, &userSize, sizeof userSize);
    EVP_DigestUpdate(context, user.data(), user.size());
    EVP_DigestUpdate(context, password.data(), password.size());
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest.data(), &size);
    EVP_MD_CTX_free(context);
    return digest;
}

bool InboundCredentials::admits(std::string_view user, std::string_view password) const
{
    const auto offered = digestOf(user, password);
    bool match = false;
    for (const auto &digest : digests_)
        match |= CRYPTO_memcmp(digest.data(), offered.data(), digest.size()) == 0;
    return match;
}

bool InboundCredentials::admitsProxyAuthorization(std::string_view value) const
{
    value = trimmed(value);
    const auto space = value.find(' ');
    if (space == std::string_view::npos || !equalsIgnoringCase(value.substr(0, space), "Basic"))
        return false;
    const auto decoded = base64Decode(trimmed(value.substr(space + 1)));
    if (!decoded)
        return false;
    // Splits at the first colon, so "u:p:q" yields user "u" and password "p:q".
    const auto colon = decoded->find(':');
    if (colon == std::string::npos)
        return false;
    return admits(std::string_view(*decoded).substr(0, colon), std::string_view(*decoded).substr(colon + 1));
}

} // namespace tamsk::net
