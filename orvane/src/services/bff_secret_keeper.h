#pragma once

#include "common/secret_store.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BffPreferenceStore;

// The account's secrets as this run holds them, and their way into the protected store. A secret written or
// removed in this run is known from memory at once; the protected store follows in the background, one operation
// after the other, so that nothing waits for a keyring (none running, locked, a prompt the user is still
// answering). A store that refuses leaves the secret to this run: the keeper says so once, through notRemembered;
// one that only outlasts its time-out (its prompt still open) is no refusal.
// A clear copy that an older installation left in the preferences is still read; a removal drops it at once, a
// write once the protected copy is in place.
// What the application does when a keeper's secrets first end with the run (it tells the user once); nothing by
// default. Kept across keepers, as the stores may be installed again.
void setBffSecretsNotRememberedHandler(std::function<void()> handler);

class BffSecretKeeper : public QObject
{
    Q_OBJECT
public:
    BffSecretKeeper(std::shared_ptr<BffPreferenceStore> preferences, std::shared_ptr<SecretStore> secrets);

    // This run's value when the key was written or removed in it; else the protected store's, else the clear copy.
    // Throws SecretStoreUnavailable when the store has to be asked and cannot be.
    QCoro::Task<std::optional<QString>> read(QString key);
    void write(const QString &key, const QString &value);
    void remove(const QString &key);

    // False once the protected store refused a write of this run: the account's secrets end with the run.
    bool remembered() const
    {
        return m_remembered;
    }
    // No operation of the protected store is waiting or running.
    bool isSettled() const
    {
        return m_pending.empty() && !m_running;
    }

Q_SIGNALS:
    // The first refusal of the run.
    void notRemembered();
    // The last waiting operation has ended.
    void settled();

private:
    void enqueue(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> drain();

    std::shared_ptr<BffPreferenceStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
    // Key -> the value this run gave it; none for a removal.
    QHash<QString, std::optional<QString>> m_ofThisRun;
    std::deque<std::function<QCoro::Task<>()>> m_pending;
    bool m_running = false;
    bool m_remembered = true;
    // Shared with the queued writes, which skip the store once it refused.
    std::shared_ptr<bool> m_refused = std::make_shared<bool>(false);
};
