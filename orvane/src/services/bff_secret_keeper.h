#pragma once

#include "common/secret_store.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BffPreferenceStore;

// The account's secrets as this run holds them, and their way into the protected store. A secret written or
// removed in this run is known from memory at once; the protected store follows in the background, one operation
// after the other, so that nothing waits for a keyring (none running, locked, a prompt the user is still
// answering). A store that refuses a write leaves the secret to this run: the keeper says so once, through
// notRemembered; one that only outlasts its time-out (its prompt still open) is no refusal.
// A clear copy that an older installation left in the preferences is still read; a removal drops it at once, a
// write once the protected copy is in place.
// A removal also writes a revocation marker to the preferences at once (revokedMarker): from then on no run
// trusts the revoked value if the protected store still holds it, whether the store is slow, refuses or only
// answers after the application ended. The marker holds a salted digest of each value revoked (never the value),
// up to a few; a marker without one (written by an earlier version, or when this run never had the value) or with
// more revokes whatever the key holds. A read of a revoked key in a later run asks the store: the revoked value is
// removed again, a newer value (a sign-in whose write the store took only after that run ended) is kept and the
// marker goes; a store that does not answer within revokedReadBound leaves the key revoked for that run. The marker
// also goes once the store took a removal or a newer value of the key.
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
    // Forgets the key for this run and every later one; throws when the marker cannot be written (the removal is
    // queued all the same).
    void remove(const QString &key);
    // Only the marker: later runs no longer trust the value this run has for the key (the protected store's, or
    // the one it wrote), this run keeps its own.
    void revoke(const QString &key);
    // Whether the preferences hold the key's revocation marker.
    bool isRevoked(const QString &key);
    // The preference key of the marker.
    static QString revokedMarker(const QString &key);

    // False once the protected store refused a write of this run: the account's secrets end with the run, and the
    // store is asked to keep nothing more.
    bool remembered() const
    {
        return m_remembered;
    }
    // No operation of the protected store is waiting or running.
    bool isSettled() const
    {
        return m_pending.empty() && !m_running;
    }
    // Waits until the keeper is settled or `bound` has passed; true when it settled.
    QCoro::Task<bool> settle(std::chrono::milliseconds bound);

Q_SIGNALS:
    // The first refusal of the run.
    void notRemembered();
    // The last waiting operation has ended.
    void settled();

private:
    // A queued operation of the protected store: a write, or a removal when `value` is none.
    struct Operation
    {
        QString key;
        std::optional<QString> value;
        // Its place in the order of this run's operations and markers.
        quint64 serial = 0;
    };

    // Whether the key's marker revokes `value`.
    bool isRevokedValue(const QString &key, const QString &value);
    // The store's value of a revoked key when it is a newer one; else none, and the store is asked to remove it.
    QCoro::Task<std::optional<QString>> readRevoked(QString key);
    // How long a read of a revoked key waits for the store to tell the revoked value from a newer one.
    static constexpr std::chrono::milliseconds revokedReadBound{2000};
    void enqueue(Operation operation);
    QCoro::Task<> drain();
    // The store took `operation`: a write's clear copy goes, and the marker unless it came after the operation.
    void settleKey(const Operation &operation);

    std::shared_ptr<BffPreferenceStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
    // Key -> the value this run gave it; none for a removal.
    QHash<QString, std::optional<QString>> m_ofThisRun;
    // Key -> the last value this run read or wrote: what a revocation revokes.
    QHash<QString, QString> m_given;
    std::deque<Operation> m_pending;
    quint64 m_serial = 0;
    // Key -> the serial of the marker this run wrote.
    QHash<QString, quint64> m_revokedAt;
    bool m_running = false;
    bool m_remembered = true;
};
