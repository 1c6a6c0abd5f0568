#include "app/minimal_configuration.h"

#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/file_ext.h"
#include "core/core_controller.h"
#include "core/core_errors.h"
#include "enum/enum_table.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

namespace {

const QString notInitialized = QStringLiteral("not initialized");

ProviderContainer &ref()
{
    return appController().ref();
}

QString minimalConfiguration(const UpdateParams &params)
{
    // With mixedPort 7890 and allowLan false, the text starts "mixed-port: 7890\nallow-lan:
    // false\n"; mode and log level are written by their enum names.
    return QStringLiteral("mixed-port: %1\nallow-lan: %2\nmode: %3\nlog-level: %4\n"
                          "proxies: []\nproxy-groups: []\nrules:\n  - MATCH,DIRECT\n")
        .arg(params.mixedPort)
        .arg(params.allowLan ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(enumName(params.mode), enumName(params.logLevel));
}

SetupParams setupParams()
{
    return SetupParams{.selectedMap = ref().read(selectedMapProvider),
                       .testUrl = ref().read(appSettingProvider).testUrl};
}

QCoro::Task<void> waitForRestart()
{
    // Loops until no restart is reported, awaiting restartCore on each round.
    while (CoreControllerExt::isRestarting())
        co_await CoreControllerExt::restartCore();
}

QCoro::Task<void> pushLiveSettings(bool refreshIp)
{
    UpdateParams params = ref().read(updateParamsProvider);
    // TUN goes on only when both the setting and the granted rights say so.
    params.tun.enable = ref().read(realTunEnableProvider) && params.tun.enable;
    const QString error = co_await coreController().updateConfig(params);
    if (!error.isEmpty()) {
        commonPrint().log(QStringLiteral("updateConfig failed: ") + error, LogLevel::warning);
        // A refused push is logged only; the exit-address check is then skipped.
        co_return;
    }
    if (refreshIp)
        appController().addCheckIp();
}

} // namespace

QCoro::Task<void> SetupControllerExt::applyMinimalConfiguration(ApplyOptions options)
{
    if (options.waitForRestart)
        co_await waitForRestart();
    const UpdateParams live = ref().read(updateParamsProvider);
    const Result<bool> tun = co_await CoreControllerExt::requestAdmin(live.tun.enable);
    // Without the rights, nothing is written and the core is not touched.
    if (!tun.isSuccess())
        co_return;
    // The file is written before setupConfig, so the core reads this minimal configuration.
    FileExt::safeWriteAsString(appPath().configFilePath(), minimalConfiguration(live));
    const SetupParams params = setupParams();
    QString error = co_await coreController().setupConfig(params, options.preload);
    // The retry reads the parameters again after init and passes no preload callback.
    if (error == notInitialized) {
        const qint64 version = ref().read(versionProvider);
        co_await coreController().init(version);
        const SetupParams again = setupParams();
        error = co_await coreController().setupConfig(again);
    }
    if (error.isEmpty())
        co_return;
    commonPrint().log(QStringLiteral("applyProfile ===> %1").arg(error), LogLevel::warning);
    // One exception object serves both outcomes: thrown to the caller or handed to the error
    // notifier.
    const std::exception_ptr failure = std::make_exception_ptr(CoreReplyError(error));
    if (options.throwOnError)
        std::rethrow_exception(failure);
    // A core still answering "not initialized" after the retry is only logged, never shown.
    if (options.showUserError && error != notInitialized)
        globalState().showErrorNotifier(failure);
}

void SetupControllerExt::applyMinimalConfigurationDebounce()
{
    debouncer().call(FunctionTag::applyProfile, [] {
        runGuarded([]() -> QCoro::Task<void> {
            ApplyOptions options{.showUserError = false};
            co_await applyMinimalConfiguration(std::move(options));
        }());
    });
}

void SetupControllerExt::fullSetup()
{
    if (!ref().read(initProvider))
        return;
    // Old delay results are dropped before the new configuration is applied.
    ref().notifier(delayDataSourceProvider).setState(DelayMap{});
    runGuarded(applyMinimalConfiguration(ApplyOptions{}));
    ref().notifier(logsProvider).setState(FixedList<Log>(fullSetupLogCapacity));
    ref().notifier(requestsProvider).setState(FixedList<TrackerInfo>(fullSetupLogCapacity));
}

void SetupControllerExt::updateConfigDebounce(bool refreshIp)
{
    // refreshIp is captured by value, so the last call's value within the debounce window is the
    // one used.
    debouncer().call(FunctionTag::updateConfig, [refreshIp] { runGuarded(pushLiveSettings(refreshIp)); });
}
