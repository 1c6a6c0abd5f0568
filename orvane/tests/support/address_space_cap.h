#pragma once

// Caps the process's address space (RLIMIT_AS) at what it holds now plus `headroom` while the object lives: code
// that reads without end then fails an allocation (std::bad_alloc, ending the test) instead of taking the
// machine's memory.

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>

class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(rlim_t headroom)
    {
        if (getrlimit(RLIMIT_AS, &m_saved) != 0)
            return;
        const rlim_t held = heldNow();
        if (held == 0)
            return;
        rlimit capped = m_saved;
        capped.rlim_cur =
            m_saved.rlim_max == RLIM_INFINITY ? held + headroom : std::min(held + headroom, m_saved.rlim_max);
        m_applied = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap()
    {
        if (m_applied)
            setrlimit(RLIMIT_AS, &m_saved);
    }
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

    bool isApplied() const
    {
        return m_applied;
    }

private:
    // The process's whole mapped size in bytes (the first field of /proc/self/statm, in pages); 0 when unknown.
    static rlim_t heldNow()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        bool ok = false;
        const qulonglong pages = fields.value(0).toULongLong(&ok);
        return ok ? rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) : 0;
    }

    rlimit m_saved{};
    bool m_applied = false;
};
