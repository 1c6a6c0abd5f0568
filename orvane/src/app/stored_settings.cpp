#include "app/stored_settings.h"

#include "common/preferences.h"
#include "database/database.h"
#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/rule.h"
#include "models/script.h"

#include <QCoroFuture>

namespace
{

// Writes the document of a first start and marks the store as current; the database gets what was migrated
// (nothing, here) at the same time.
QCoro::Task<Config> writeBack(Preferences &store, Database &database, const std::optional<Json> &map)
{
    const Config config = Config::realFromJson(map.value_or(Json(nullptr)));
    QCoro::Task<void> restored = database.restore({}, {}, {}, {});
    const bool saved = co_await store.saveConfig(config.toJson());
    co_await std::move(restored);
    if (!saved)
        throw StoredDataError("The settings could not be saved. Check that the application's data folder is writable.");
    store.setVersion();
    co_return config;
}

} // namespace

QCoro::Task<Config> readStoredSettings(Preferences &store, Database &database)
{
    if (!store.isInit())
        throw StoredDataError(damagedDataMessage);
    int version = 0;
    try {
        version = store.getVersion();
    } catch (const std::exception &) {
        throw StoredDataError(damagedDataMessage);
    }
    const std::optional<Json> map = co_await store.getConfigMap();
    const bool hasStoredData = store.text(Preferences::configKey).has_value() || map.has_value() ||
                               store.getKelvoConfigMap().has_value();
    if (version < Preferences::currentVersion) {
        if (!hasStoredData)
            co_return co_await writeBack(store, database, std::nullopt);
        throw StoredDataError(QStringLiteral("Settings of an older version of Orvane (data version %1) were found. "
                                             "This version cannot convert them yet; keep them and start the "
                                             "version that wrote them, or reset the application's data.")
                                  .arg(version)
                                  .toStdString());
    }
    if (!map)
        throw StoredDataError(damagedDataMessage);
    try {
        co_return Config::realFromJson(*map);
    } catch (const std::exception &) {
        throw StoredDataError(damagedDataMessage);
    }
}
