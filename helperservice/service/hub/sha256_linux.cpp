#include "sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace helper::hub {

struct Sha256::State
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~State()
    {
        EVP_MD_CTX_free(context);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    // A digest context that cannot be set up is an allocation failure: an internal fault.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update(const void *data, std::size_t size)
{
    if (EVP_DigestUpdate(state_->context, data, size) != 1)
        std::abort();
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        std::abort();
    return digest;
}

} // namespace helper::hub
