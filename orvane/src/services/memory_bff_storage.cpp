/*
 * Holds typed preferences in one QVariant hash; each read or write first passes a switch that
 * makes it throw std::runtime_error, and listsSecret answers from the listedSecrets set rather
 * than the hash.
 */
#include "services/memory_bff_storage.h"

#include <stdexcept>

void MemoryBffPreferenceStore::checkRead() const
{
    if (failReads) {
        throw std::runtime_error("preferences store unreadable");
    }
}

void MemoryBffPreferenceStore::checkWrite() const
{
    if (failWrites) {
        throw std::runtime_error("preferences store not writable");
    }
}

std::optional<QString> MemoryBffPreferenceStore::text(const QString &key)
{
    checkRead();
    const auto it = m_values.constFind(key);
    // The stored type must match the getter: a key set by setFlag reads as absent through text(),
    // and a text key reads as absent through flag().
    if (it == m_values.constEnd() || it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return it->toString();
}

std::optional<bool> MemoryBffPreferenceStore::flag(const QString &key)
{
    checkRead();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || it->typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return it->toBool();
}

void MemoryBffPreferenceStore::setText(const QString &key, const QString &value)
{
    checkWrite();
    m_values.insert(key, value);
}

void MemoryBffPreferenceStore::setFlag(const QString &key, bool value)
{
    checkWrite();
    m_values.insert(key, value);
}

void MemoryBffPreferenceStore::remove(const QString &key)
{
    checkWrite();
    m_values.remove(key);
}

bool MemoryBffPreferenceStore::listsSecret(const QString &key)
{
    checkRead();
    return listedSecrets.contains(key);
}
