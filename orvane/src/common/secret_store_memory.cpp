/*
 * Holds secrets in a QHash for tests. Each operation first calls check, which throws
 * SecretStoreUnavailable while unavailable is set, so a locked store leaves the map unchanged.
 */
#include "common/secret_store_memory.h"

void MemorySecretStore::check() const
{
    if (unavailable)
        throw SecretStoreUnavailable("the secret store is locked");
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    check();
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemorySecretStore::write(QString key, QString value)
{
    check();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    check();
    m_values.remove(key);
    co_return;
}
