/*
 * Holds the process-wide preference store, secret store and keeper, which start in memory and are
 * swapped as a whole by installBffStorage.
 */
#include "services/bff_storage.h"

#include "common/secret_store_memory.h"
#include "services/memory_bff_storage.h"

namespace {

struct InstalledStores
{
    std::shared_ptr<BffPreferenceStore> preferences = std::make_shared<MemoryBffPreferenceStore>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<BffSecretKeeper> keeper = std::make_unique<BffSecretKeeper>(preferences, secrets);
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
    // The keeper is rebuilt over the new stores and the old one destroyed, so a reference taken
    // earlier from bffSecretKeeper must not be used after an install.
    installed().keeper = std::make_unique<BffSecretKeeper>(installed().preferences, installed().secrets);
}

BffPreferenceStore &bffPreferences()
{
    return *installed().preferences;
}

BffSecretKeeper &bffSecretKeeper()
{
    return *installed().keeper;
}
