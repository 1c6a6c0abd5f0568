#include "app/bff_config_import.h"

#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/setup_controller_ext.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/console_print.h"
#include "common/error_text.h"
#include "common/with_timeout.h"
#include "core/core_controller.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "services/profile_files.h"

#include <QCoroTimer>
#include <QDateTime>

#include <optional>

namespace {

// The import under way: its completion and a number telling it apart from the imports after it.
struct RunningImport
{
    Completer<bool> done;
    quint64 serial = 0;
};
std::optional<RunningImport> runningImport;
quint64 importSerial = 0;

class CoreNotReadyError : public std::runtime_error
{
public:
    CoreNotReadyError() : std::runtime_error("核心未就绪") {}
};

// Where a failure was met: the import's error report carries it as its trace.
QString traceAt(const QString &step)
{
    return QStringLiteral("at importBffConfigInBackground (%1), %2")
        .arg(step, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
}

// The first profile labelled as the service's, or a new one without address; its position, -1 when new.
std::pair<Profile, qsizetype> serviceProfile()
{
    const QList<Profile> profiles = appRef().read(profilesProvider);
    for (qsizetype index = 0; index < profiles.size(); ++index) {
        if (profiles[index].label == CoreControllerExt::bffProfileLabel)
            return {profiles[index], index};
    }
    // An empty address, not a missing one: the profile table requires the column.
    return {Profile::normal(QStringLiteral(""), CoreControllerExt::bffProfileLabel), -1};
}

// Stores the text as the service's profile and makes it current once its row is written.
QCoro::Task<void> storeAndSelect(QString text)
{
    const QByteArray bytes = text.toUtf8();
    commonPrint().log(QStringLiteral("importBffConfigInBackground start label=%1 bytes=%2")
                          .arg(CoreControllerExt::bffProfileLabel)
                          .arg(bytes.size()));
    auto [profile, index] = serviceProfile();
    const Profile saved = co_await ProfileExtension::saveFileUnchecked(std::move(profile), bytes);
    Profiles &profiles = appRef().notifier(profilesProvider);
    // The profile is selected only once its row is in the table: a selection of a profile that is not stored
    // would point at nothing after a restart.
    co_await profiles.put(saved);
    profiles.reloadFromTable();
    appRef().notifier(currentProfileIdProvider).setState(saved.id);
    appRef().notifier(bffRefreshTriggerProvider).add();
    commonPrint().log(
        QStringLiteral("importBffConfigInBackground saved profileId=%1 index=%2").arg(saved.id).arg(index));
}

QCoro::Task<bool> restartWithin30s()
{
    co_await CoreControllerExt::restartCore(false);
    co_return true;
}

QCoro::Task<void> restartOnce()
{
    TimeoutOptions<bool> options{.timeout = CoreControllerExt::importRestartTimeout, .onTimeout = [] { return false; }};
    const bool finished = co_await withTimeout(restartWithin30s(), std::move(options));
    if (!finished)
        throw ImportTimeoutError(QStringLiteral("核心重启超时"), CoreControllerExt::importRestartTimeout);
    const bool initialised = co_await coreController().isInit();
    if (!initialised || appRef().read(coreStatusProvider) == CoreStatus::disconnected)
        throw CoreNotReadyError();
}

QCoro::Task<void> settleAfterFailure()
{
    co_await CoreControllerExt::reconnectCoreIfDisconnected();
    co_await ProxiesControllerExt::updateGroups();
}

void showImportError(std::exception_ptr error, const QString &trace, std::function<void()> retry = {})
{
    globalState().showBffImportError(std::move(error), trace, std::move(retry));
}

// The import's steps after the wait for the previous one; the result of the import.
QCoro::Task<bool> importSteps(QString text, bool showUserError)
{
    if (!appController().isAttached()) {
        consolePrint(QStringLiteral("importBffConfigInBackground: Controller 未 attach，等待初始化完成"));
        co_await appController().waitUntilAttached();
    }
    co_await storeAndSelect(text);
    bool restarted = true;
    try {
        co_await CoreControllerExt::restartCoreForBffImport();
        commonPrint().log(QStringLiteral("importBffConfigInBackground restartCore success"));
    } catch (...) {
        restarted = false;
        const std::exception_ptr error = std::current_exception();
        const QString trace = traceAt(QStringLiteral("restartCore"));
        consolePrint(QStringLiteral("importBffConfig: restartCore 失败 ") + errorText(error));
        consolePrint(trace);
        if (showUserError) {
            showImportError(error, trace, [text, showUserError] {
                runGuarded([](QString again, bool show) -> QCoro::Task<void> {
                    co_await CoreControllerExt::importBffConfigInBackground(again, show);
                }(text, showUserError));
            });
        }
    }
    if (!restarted) {
        co_await settleAfterFailure();
        co_return false;
    }
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addDuration(CoreControllerExt::importGroupsTimeout);
    while (QDateTime::currentDateTimeUtc() < deadline) {
        const qsizetype count = appRef().read(groupsProvider).size();
        if (count > 0) {
            commonPrint().log(QStringLiteral("importBffConfigInBackground groups ready count=%1").arg(count));
            co_return true;
        }
        co_await QCoro::sleepFor(CoreControllerExt::importPollInterval);
        co_await ProxiesControllerExt::updateGroups();
    }
    commonPrint().log(QStringLiteral("importBffConfigInBackground groups timeout after restart"), LogLevel::warning);
    if (showUserError) {
        showImportError(std::make_exception_ptr(ImportTimeoutError(QStringLiteral("线路节点加载超时"),
                                                                   CoreControllerExt::importGroupsTimeout)),
                        traceAt(QStringLiteral("groups")));
    }
    co_await settleAfterFailure();
    co_return false;
}

// The profile application a reconnect runs: forced and silent (no busy flag, no dialog); a failure still shows in
// the error overlay.
QCoro::Task<void> reapplyProfileSilently()
{
    ApplyProfileOptions options{.force = true, .silence = true};
    co_await SetupControllerExt::applyProfile(std::move(options));
}

} // namespace

QCoro::Task<bool> CoreControllerExt::importBffConfigInBackground(QString text, bool showUserError)
{
    while (runningImport) {
        consolePrint(QStringLiteral("importBffConfigInBackground: 等待进行中的导入完成"));
        const Completer<bool> running = runningImport->done;
        co_await running.future();
    }
    // Nothing runs between the last check and this: the next caller sees this import.
    runningImport = RunningImport{.done = {}, .serial = ++importSerial};
    const RunningImport mine = *runningImport;
    // Cleared before completing: a waiting caller resumes inside complete() and must find no import running.
    const auto finish = [mine](bool result) {
        if (runningImport && runningImport->serial == mine.serial)
            runningImport.reset();
        Completer<bool> done = mine.done;
        done.complete(result);
    };
    bool result = false;
    try {
        result = co_await importSteps(std::move(text), showUserError);
    } catch (...) {
        finish(false);
        throw;
    }
    finish(result);
    co_return result;
}

QCoro::Task<void> CoreControllerExt::restartCoreForBffImport()
{
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            co_await restartOnce();
            co_return;
        } catch (...) {
            lastError = std::current_exception();
        }
        if (attempt == 1)
            co_await QCoro::sleepFor(importPollInterval);
    }
    std::rethrow_exception(lastError ? lastError : std::make_exception_ptr(CoreNotReadyError()));
}

QCoro::Task<void> CoreControllerExt::reconnectCoreIfDisconnected()
{
    if (appRef().read(coreStatusProvider) != CoreStatus::disconnected)
        co_return;
    co_await connectCore(false);
    co_await initCore();
    const bool initialised = co_await coreController().isInit();
    appRef().notifier(coreUnavailableProvider).setState(!initialised);
    if (!initialised)
        co_return;
    appRef().notifier(coreStatusProvider).setState(CoreStatus::connected);
    co_await reapplyProfileSilently();
    appController().addCheckIp();
}
