#pragma once

#include "common/json.h"

#include <QString>

#include <map>

namespace platform {

// What the proxy channel remembers of a store it has pointed at the core: the port it set and the setting the
// user had before. Kept in a file so that the next start can give the setting back after a crash.
struct SystemProxyJournalEntry
{
    int port = 0;
    Json previous;
};

using SystemProxyJournalEntries = std::map<QString, SystemProxyJournalEntry>;

// The journal file, written atomically and user-only:
//     {"version": 1, "stores": {"gnome": {"port": 7890, "previous": {...}}}}
class SystemProxyJournal
{
public:
    explicit SystemProxyJournal(QString path);

    // The entries on disk; none when there is no journal. A journal that cannot be read counts as none and is
    // moved aside to "<path>.bad", where it is kept for a look but never read again.
    SystemProxyJournalEntries load() const;
    // Replaces the journal; no entries remove the file. Throws FileError.
    void save(const SystemProxyJournalEntries &entries) const;

    QString path() const
    {
        return m_path;
    }

private:
    QString m_path;
};

} // namespace platform
