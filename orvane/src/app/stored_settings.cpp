#include "app/stored_settings.h"

#include "app/global_state.h"
#include "app/migration.h"
#include "common/common_print.h"
#include "common/preferences.h"
#include "database/database.h"
#include "l10n/app_localizations.h"

#include <QCoroFuture>

QCoro::Task<Config> syncMigrationData(Preferences &store, Database &database, MigrationData data)
{
    Config config;
    try {
        config = Config::realFromJson(data.configMap.value_or(Json(nullptr)));
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("the migrated settings cannot be read: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
        throw StoredDataError(damagedDataMessage);
    }
    QCoro::Task<void> restored = database.restore(data.profiles, data.scripts, data.rules, data.links);
    const bool saved = co_await store.saveConfig(config.toJson());
    co_await std::move(restored);
    if (!saved)
        throw StoredDataError("The settings could not be saved. Check that the application's data folder is writable.");
    co_return config;
}

QCoro::Task<Config> readStoredSettings(Preferences &store, Database &database, const QString &homeDir)
{
    // A preferences file that is not a JSON document: the application opens on the defaults, and the start-up chain
    // offers to delete the file and exits; nothing is written to it meanwhile.
    if (!store.isInit())
        co_return Config();
    const std::optional<Json> map = co_await store.getConfigMap();
    // A document that is stored but not readable is damaged, never taken for a first start.
    if (!map && store.text(Preferences::configKey))
        throw StoredDataError(damagedDataMessage);
    Migration migration(store, homeDir);
    co_return co_await migration.migrationIfNeeded(
        map, [&store, &database](MigrationData data) { return syncMigrationData(store, database, std::move(data)); });
}

QCoro::Task<void> saveSettings(Preferences &store, Json document, std::function<void()> retry)
{
    if (co_await store.saveConfig(std::move(document)))
        co_return;
    // Only the file's failure is the user's to mend; a protected store that did not take the password is logged.
    const std::optional<FileError> failure = store.lastWriteFailure();
    if (!failure)
        co_return;
    const QString message =
        failure->diskFull() ? appLocalizations().diskFullTip() : appLocalizations().settingsNotSavedTip();
    globalState().showErrorNotifierMessage(message, std::move(retry), QStringLiteral("settings save"));
}
