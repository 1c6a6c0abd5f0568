#pragma once

#include <QString>
#include <QStringList>

// The host names of the backend and of its endpoint-seed files. The outgoing-HTTP routing sends requests to these
// hosts directly, never through the local proxy core, so that the backend stays reachable while the proxy runs or
// is broken. Filled before any seed file or probe is fetched; never shrunk. Safe to read from any thread.
class BffHosts
{
public:
    // Registers the host of each URL that parses and has one (lower case, as the URL parser gives it).
    static void registerHosts(const QStringList &urls);
    // True when `host` is not empty and registered.
    static bool isBffHost(const QString &host);
    // The registered hosts in order of registration.
    static QStringList hosts();
};
