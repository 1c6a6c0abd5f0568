#include "services/bff_storage.h"

#include "common/secret_store_memory.h"
#include "services/memory_bff_storage.h"

namespace {

struct InstalledStores
{
    std::shared_ptr<BffPreferenceStore> preferences = std::make_shared<MemoryBffPreferenceStore>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<MemorySecretStore>();
};

InstalledStores &installed()
{
    static InstalledStores stores;
    return stores;
}

} // namespace

void installBffStorage(std::shared_ptr<BffPreferenceStore> preferences, std::shared_ptr<SecretStore> secrets)
{
    installed().preferences = std::move(preferences);
    installed().secrets = std::move(secrets);
}

BffPreferenceStore &bffPreferences()
{
    return *installed().preferences;
}

SecretStore &bffSecrets()
{
    return *installed().secrets;
}
