#pragma once

#include "providers/cell_id.h"
#include "providers/lifetime.h"
#include "providers/override.h"

#include <QString>

#include <any>

// What every provider object and family shares: a process-wide constant with the name of its identifier
// ("appSettingProvider") and its lifetime. The object itself is the key under which a container keeps the
// cell, so two uses of the same object reach the same cell.
class ProviderBase
{
public:
    ProviderBase(const char *name, Lifetime lifetime) : m_name(name), m_lifetime(lifetime) {}
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    QString name() const
    {
        return QString::fromLatin1(m_name);
    }
    QString toString() const
    {
        return name();
    }
    Lifetime lifetime() const
    {
        return m_lifetime;
    }

    const void *ownerKey() const
    {
        return this;
    }
    provider_detail::CellId cellId() const
    {
        return {ownerKey(), nullptr};
    }

protected:
    // An override that starts this cell with `start`.
    template <class S>
    Override overrideStart(S start) const
    {
        return provider_detail::OverrideAccess::make(
            cellId(), false, toString(), [start](const provider_detail::FamilyKey *) { return std::any(start); });
    }

private:
    const char *m_name;
    Lifetime m_lifetime;
};
