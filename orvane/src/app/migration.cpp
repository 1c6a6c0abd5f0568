/*
 * Brings the stored settings up to the current version before the configuration is used.
 * migrationIfNeeded reads the stored version and, for version 0, converts the oldest layout
 * through LegacyConversionExt. For any older version it also repairs the proxy server name servers
 * in the merged patch. It then hands the data to the caller's sync, writes the version and removes
 * the kept conversion source. Before converting, the old document and its drawn ids are saved
 * under sourceKey, so a run killed part way converts the same source to the same ids the next
 * time. Unreadable data ends in damaged.
 */
#include "app/migration.h"

#include "app/legacy_conversion.h"
#include "app/stored_settings.h"
#include "common/common_print.h"
#include "common/file_error.h"
#include "common/preferences.h"
#include "models/kelvo_config.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// The key under which the stored patch travels inside the old document;
// migrateProxyServerNameserver looks for it there.
const std::string patchMember = "patchKelvoConfig";

// The detail goes only to the log; the thrown error always carries damagedDataMessage.
[[noreturn]] void damaged(const QString &detail)
{
    commonPrint().log(QStringLiteral("stored data cannot be migrated: ") + detail, LogLevel::warning);
    throw StoredDataError(damagedDataMessage);
}

// The kept source of an interrupted conversion: the old document and the ids already drawn for it.
struct KeptSource
{
    Json configMap;
    QMap<QString, qint64> ids;
};

std::optional<KeptSource> keptSource(const Preferences &store)
{
    const std::optional<QString> text = store.text(Migration::sourceKey);
    if (!text)
        return std::nullopt;
    // Parsed without exceptions; text that is not JSON yields a discarded value and so no kept
    // source.
    const Json kept = Json::parse(text->toStdString(), nullptr, false);
    if (!kept.is_object() || !kept.contains("configMap") || !kept["configMap"].is_object())
        return std::nullopt;
    // Absent or unreadable ids give an empty table, so new ids are drawn.
    return KeptSource{kept["configMap"], LegacyConversionExt::idsFromJson(kept.value("ids", Json(nullptr)))};
}

// A stored list equal to this one or to legacyListB counts as an earlier default and is replaced;
// both are built from the current Dns defaults.
QList<QString> legacyListA()
{
    return {Dns().nameserver.value(0)};
}

QList<QString> legacyListB()
{
    const Dns defaults;
    return {QStringLiteral("system://"), defaults.proxyServerNameserver.value(0),
            defaults.proxyServerNameserver.value(1), defaults.nameserver.value(1)};
}

} // namespace

Migration::Migration(Preferences &store, QString homeDir) : m_store(store), m_homeDir(std::move(homeDir)) {}

int Migration::storedVersion() const
{
    return m_storedVersion;
}

QCoro::Task<Config> Migration::migrationIfNeeded(std::optional<Json> configMap, Sync sync)
{
    try {
        // A version that cannot be read counts as damaged data.
        m_storedVersion = m_store.getVersion();
    } catch (const std::exception &error) {
        damaged(QString::fromUtf8(error.what()));
    }

    if (m_storedVersion == currentVersion) {
        // A conversion whose version was written but whose legacy entries were not yet removed.
        if (m_store.text(sourceKey))
            finish(true);
        // The current reader rejected the document. With a non-null proxiesStyle it is treated as
        // the old layout at version 0; without one it is damaged.
        try {
            co_return Config::realFromJson(configMap.value_or(Json(nullptr)));
        } catch (const std::exception &error) {
            if (!configMap || !configMap->contains("proxiesStyle") || (*configMap)["proxiesStyle"].is_null())
                damaged(QString::fromUtf8(error.what()));
            m_storedVersion = 0;
        }
    }

    // Starts from the document as passed; a current version that read fine has already returned.
    MigrationData result{.configMap = configMap};
    bool mergedLegacyPatch = false;
    if (m_storedVersion == 0) {
        const std::optional<KeptSource> kept = keptSource(m_store);
        // A kept source from an interrupted run is used before the passed document.
        if (kept || configMap) {
            const std::optional<Json> patch = m_store.getKelvoConfigMap();
            // Remembered so that finish clears the stored patch only when it was merged in.
            mergedLegacyPatch = patch.has_value();
            // Computed apart from the co_await: this compiler mishandles temporaries in its operands.
            Json legacyMap = kept ? kept->configMap : *configMap;
            QMap<QString, qint64> knownIds = kept ? kept->ids : QMap<QString, qint64>();
            result = co_await convertOldest(std::move(legacyMap), std::move(knownIds), patch);
        }
    }
    // Runs for every version below the current one, including a document that skipped the
    // conversion.
    if (m_storedVersion < currentVersion && result.configMap) {
        try {
            result.configMap = migrateProxyServerNameserver(*result.configMap);
        } catch (const std::exception &error) {
            damaged(QString::fromUtf8(error.what()));
        }
    }

    // The version is written only after sync succeeds; if sync throws, the kept source stays for
    // the next start.
    const Config config = co_await sync(std::move(result));
    m_store.setVersion();
    finish(mergedLegacyPatch);
    co_return config;
}

QCoro::Task<MigrationData> Migration::convertOldest(Json legacyMap, QMap<QString, qint64> knownIds,
                                                    std::optional<Json> legacyPatch)
{
    // The patch goes into a copy; legacyMap stays without it, so the kept source holds the
    // document as stored.
    Json source = legacyMap;
    if (legacyPatch)
        source[patchMember] = *legacyPatch;
    LegacyConversion conversion;
    try {
        conversion = co_await LegacyConversionExt::oldToNowTask(std::move(source), std::move(knownIds), m_homeDir);
    } catch (const LegacyDataError &error) {
        damaged(QString::fromUtf8(error.what()));
    }

    // Kept before the first file or row is written, so that a killed run converts the same source to the same ids.
    // The legacy patch stays under its own key until the end.
    const Json kept{{"configMap", std::move(legacyMap)}, {"ids", LegacyConversionExt::idsToJson(conversion.ids)}};
    m_store.setText(sourceKey, QString::fromStdString(kept.dump()));

    // A file failure comes out as FileError, and the kept source and ids stay for a retry.
    co_await LegacyConversionExt::writeFilesTask(conversion.files);
    co_return conversion.data;
}

void Migration::finish(bool mergedLegacyPatch)
{
    if (mergedLegacyPatch)
        m_store.clearKelvoConfig();
    try {
        m_store.remove(sourceKey);
    } catch (const FileError &error) {
        // Harmless: the next start finds the version current and tries again.
        commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

// Puts the current default into the patch's dns.proxy-server-nameserver when it is missing or
// empty, equals an old default, or names any server that is not a direct address. A document
// without a patch or dns object comes back unchanged; a value that is not a list throws.
Json Migration::migrateProxyServerNameserver(const Json &configMap)
{
    const auto patch = configMap.find(patchMember);
    if (patch == configMap.end() || !patch->is_object())
        return configMap;
    const auto dns = patch->find("dns");
    if (dns == patch->end() || !dns->is_object())
        return configMap;

    QList<QString> servers;
    if (const auto stored = dns->find("proxy-server-nameserver"); stored != dns->end()) {
        if (!stored->is_array())
            throw LegacyDataError("proxy-server-nameserver is not a list");
        for (const Json &entry : *stored)
            servers.append(entry.is_string() ? entry.get<QString>() : QString::fromStdString(entry.dump()));
    }
    const bool replace =
        servers.isEmpty() || servers == legacyListA() || servers == legacyListB() || !allDirectDnsServers(servers);
    if (!replace)
        return configMap;
    Json repaired = configMap;
    repaired[patchMember]["dns"]["proxy-server-nameserver"] = Dns().proxyServerNameserver;
    return repaired;
}

bool Migration::allDirectDnsServers(const QList<QString> &servers)
{
    return !servers.isEmpty() && std::all_of(servers.begin(), servers.end(), isDirectDnsServer);
}

bool Migration::isDirectDnsServer(const QString &entry)
{
    QString host = entry.trimmed();
    if (host.isEmpty() || host == QStringLiteral("system://"))
        return false;
    if (host.contains(QStringLiteral("://"))) {
        const QUrl url(host, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QStringLiteral("udp") && scheme != QStringLiteral("tcp")))
            return false;
        host = url.host();
    } else if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        // No closing bracket (index -1) or `[]` (index 1) fails.
        if (close <= 1)
            return false;
        host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host = host.left(host.indexOf(QLatin1Char(':')));
    }
    QHostAddress address;
    return address.setAddress(host);
}
