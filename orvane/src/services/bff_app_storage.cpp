/*
 * Adapts the application's preferences to the backend's two storage interfaces and installs them.
 * Plain values and secrets both go to the same Preferences object, held by reference in each
 * adapter. That object must therefore outlive both adapters.
 */
#include "services/bff_app_storage.h"

#include "services/bff_storage.h"

namespace {

class PreferencesBffStore : public BffPreferenceStore
{
public:
    explicit PreferencesBffStore(Preferences &store) : m_store(store) {}

    std::optional<QString> text(const QString &key) override
    {
        return m_store.text(key);
    }

    std::optional<bool> flag(const QString &key) override
    {
        return m_store.flag(key);
    }

    void setText(const QString &key, const QString &value) override
    {
        m_store.setText(key, value);
    }

    void setFlag(const QString &key, bool value) override
    {
        m_store.setFlag(key, value);
    }

    void remove(const QString &key) override
    {
        m_store.remove(key);
    }

    bool listsSecret(const QString &key) override
    {
        // Answers from the preferences' own list of keys written to the protected store.
        return m_store.isSecretListed(key);
    }

private:
    Preferences &m_store;
};

// The protected store as seen through the preferences, which keep the list of keys written to it.
class PreferencesSecretStore : public SecretStore
{
public:
    explicit PreferencesSecretStore(Preferences &store) : m_store(store) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Returns the preferences' task itself rather than awaiting it, with the key moved into
        // it; the same holds for write and remove.
        return m_store.readSecret(std::move(key));
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        return m_store.writeSecret(std::move(key), std::move(value));
    }

    QCoro::Task<> remove(QString key) override
    {
        return m_store.removeSecret(std::move(key));
    }

private:
    Preferences &m_store;
};

} // namespace

void installAppBffStorage(Preferences &store)
{
    // Each call installs a fresh pair of adapters over the same `store`.
    installBffStorage(std::make_shared<PreferencesBffStore>(store), std::make_shared<PreferencesSecretStore>(store));
}
