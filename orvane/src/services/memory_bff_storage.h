#pragma once

#include "services/bff_storage.h"

#include <QHash>
#include <QSet>
#include <QVariant>

// Preferences in memory, for tests and for runs before the real store is wired in. `failReads` and `failWrites`
// make every read or write throw, to show how callers cope with a broken store.
class MemoryBffPreferenceStore : public BffPreferenceStore
{
public:
    std::optional<QString> text(const QString &key) override;
    std::optional<bool> flag(const QString &key) override;
    void setText(const QString &key, const QString &value) override;
    void setFlag(const QString &key, bool value) override;
    void remove(const QString &key) override;
    bool listsSecret(const QString &key) override;

    bool contains(const QString &key) const
    {
        return m_values.contains(key);
    }

    // The keys these preferences say the protected store holds.
    QSet<QString> listedSecrets;
    bool failReads = false;
    bool failWrites = false;

private:
    void checkRead() const;
    void checkWrite() const;

    QHash<QString, QVariant> m_values;
};
