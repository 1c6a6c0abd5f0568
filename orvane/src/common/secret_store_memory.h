#pragma once

#include "common/secret_store.h"

#include <QHash>

// Secrets kept in memory, for tests. `unavailable` makes every operation throw as a locked keyring does.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool contains(const QString &key) const
    {
        return m_values.contains(key);
    }

    bool unavailable = false;

private:
    void check() const;

    QHash<QString, QString> m_values;
};
