#pragma once

// Brings stored data of an older layout to the current one, once, at start-up: the oldest layout (data version 0)
// is converted (profiles, rules and scripts move into the database), versions 1 and 2 get their DNS servers for
// proxy-server names repaired, and a version above the current one is taken as it is. The caller's sync step
// then writes the database and the settings document; only after it succeeded is the current version written and
// the legacy entries removed.
//
// A conversion interrupted half-way (the process killed) runs again at the next start with the same source and the
// same new ids: before writing anything, the old document and the id table are kept under a preferences entry of
// their own, which goes only once the new version is written.

#include "common/json.h"
#include "models/config.h"
#include "models/migration_data.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class Preferences;

class Migration
{
public:
    using Sync = std::function<QCoro::Task<Config>(MigrationData)>;

    static constexpr int currentVersion = 3;
    // The old document and the id table of a conversion whose result is not yet stored.
    static inline const QString sourceKey = QStringLiteral("migration_source");

    Migration(Preferences &store, QString homeDir);

    // The settings to start with. Throws StoredDataError with the damaged-data text when the stored data cannot be
    // read or converted (nothing is changed then), and passes on a failure of the sync step (the version stays).
    QCoro::Task<Config> migrationIfNeeded(std::optional<Json> configMap, Sync sync);

    // The stored data version as this run read it (0 once damaged current data turned out to be of the oldest
    // layout).
    int storedVersion() const;

    // The settings map with the DNS servers for proxy-server names replaced by the default list when they are
    // empty, an old default, or not all plain DNS servers given by address; else the map unchanged.
    static Json migrateProxyServerNameserver(const Json &configMap);
    static bool allDirectDnsServers(const QList<QString> &servers);
    // Whether the entry names a plain DNS server by IP address ("1.1.1.1", "1.1.1.1:53", "[::1]:53",
    // "udp://8.8.8.8"), not a host name, "system://" or another scheme.
    static bool isDirectDnsServer(const QString &entry);

private:
    QCoro::Task<MigrationData> convertOldest(Json legacyMap, QMap<QString, qint64> knownIds,
                                             std::optional<Json> legacyPatch);
    void finish(bool mergedLegacyPatch);

    Preferences &m_store;
    QString m_homeDir;
    int m_storedVersion = 0;
};
