#include "common/secret_store.h"

#include <stdexcept>

namespace {
std::shared_ptr<SecretStore> &installed()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}
} // namespace

std::shared_ptr<SecretStore> secretStore()
{
    const auto &store = installed();
    if (!store)
        throw std::logic_error("no secret store installed");
    return store;
}

void installSecretStore(std::shared_ptr<SecretStore> store)
{
    installed() = std::move(store);
}
