#include "common/secret_store.h"

#include "common/secret_store_keychain.h"

namespace
{
std::shared_ptr<SecretStore> &installed()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}
} // namespace

std::shared_ptr<SecretStore> secretStore()
{
    auto &store = installed();
    if (!store)
        store = std::make_shared<KeychainSecretStore>();
    return store;
}

void installSecretStore(std::shared_ptr<SecretStore> store)
{
    installed() = std::move(store);
}
