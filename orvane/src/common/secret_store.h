#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// The store could not be asked: no secret service, a locked or refused keyring, a time-out. It never means that
// the entry is empty, so a caller must not treat it as an empty value it may write back.
class SecretStoreUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The store did not answer within its time-out, typically while its prompt is still open: the operation may yet
// complete when the user answers, so it is no refusal.
class SecretStoreTimedOut : public SecretStoreUnavailable
{
public:
    using SecretStoreUnavailable::SecretStoreUnavailable;
};

// The operating system's store of the current user's secrets (the credential store on Windows, the Secret Service
// on Linux). Values are never logged. Every operation throws SecretStoreUnavailable when the store cannot be used.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The value under `key`; none when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores `value` under `key`, replacing an earlier one.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry; a missing entry is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The store of the process, installed by the start-up: the operating system's (keychain/secret_store_keychain.h) in
// the application, a memory store in tests. While none is installed, every operation of the store it yields throws
// SecretStoreUnavailable.
std::shared_ptr<SecretStore> secretStore();
void installSecretStore(std::shared_ptr<SecretStore> store);
