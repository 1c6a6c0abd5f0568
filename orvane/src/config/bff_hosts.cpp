/*
 * Keeps one process-wide list of backend host names behind a read-write lock. registerHosts parses
 * each URL strictly and appends its host once, in order of first registration. isBffHost and hosts
 * read the list under a shared lock.
 */
#include "config/bff_hosts.h"

#include <QReadWriteLock>
#include <QUrl>

namespace {

struct Registry
{
    QReadWriteLock lock;
    QStringList hosts;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void BffHosts::registerHosts(const QStringList &urls)
{
    Registry &shared = registry();
    for (const QString &text : urls) {
        if (text.isEmpty()) {
            continue;
        }
        const QUrl url(text, QUrl::StrictMode);
        const QString host = url.isValid() ? url.host() : QString();
        if (host.isEmpty()) {
            continue;
        }
        // The write lock is taken per host, not per call, so readers can run between the hosts of
        // one call.
        QWriteLocker locker(&shared.lock);
        if (!shared.hosts.contains(host)) {
            shared.hosts.append(host);
        }
    }
}

bool BffHosts::isBffHost(const QString &host)
{
    if (host.isEmpty()) {
        return false;
    }
    Registry &shared = registry();
    QReadLocker locker(&shared.lock);
    return shared.hosts.contains(host);
}

QStringList BffHosts::hosts()
{
    Registry &shared = registry();
    QReadLocker locker(&shared.lock);
    return shared.hosts;
}
