#pragma once

#include "common/secret_store.h"

#include <chrono>

// The operating system's secret store through qtkeychain: the Windows credential store, the Secret Service on
// Linux. Entries are kept under the service name, one per key; there is never a fallback to a plain file. A store
// that does not answer within the time-out (a keyring waiting for an unlock prompt) counts as unavailable, with
// SecretStoreTimedOut: the job goes on and may still complete when the prompt is answered.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Orvane"),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};
