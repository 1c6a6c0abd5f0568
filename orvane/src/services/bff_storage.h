#pragma once

#include "common/secret_store.h"
#include "services/bff_secret_keeper.h"

#include <QString>

#include <memory>
#include <optional>

// The two stores the account side keeps its values in: ordinary preferences, and the protected store
// (SecretStore, the operating system's store of the user's secrets) for the token, the saved password and the
// registration's auth data, which are never logged or shown. The application wires the real stores in with
// installBffStorage; until then, and in tests, both live in memory. Preference reads and writes may fail by
// throwing; the account side passes such failures on to its callers. The secrets go through the keeper of this
// installation (BffSecretKeeper), which no store's failure or slowness holds up.

// Ordinary per-user preferences: the last base address, the saved e-mail, the save-password option, and the clear
// copies that older installations kept of secrets.
class BffPreferenceStore
{
public:
    virtual ~BffPreferenceStore() = default;

    virtual std::optional<QString> text(const QString &key) = 0;
    virtual std::optional<bool> flag(const QString &key) = 0;
    virtual void setText(const QString &key, const QString &value) = 0;
    virtual void setFlag(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;
    // Whether the protected store holds a secret under `key` as far as these preferences know (they list what was
    // written through them and not removed since); no question to the protected store.
    virtual bool listsSecret(const QString &key) = 0;
};

void installBffStorage(std::shared_ptr<BffPreferenceStore> preferences, std::shared_ptr<SecretStore> secrets);
BffPreferenceStore &bffPreferences();
BffSecretKeeper &bffSecretKeeper();
