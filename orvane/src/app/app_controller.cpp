/*
 * Implements the process-wide controller. attach() binds it to a provider container and wires the
 * log sink, the user agent and the profile hooks, then awaits the start-up chain; its completer
 * wakes callers parked in waitUntilAttached(). detach() undoes that wiring. The other methods read
 * or update providers through ref(), which throws while no container is set. Work deferred to the
 * event loop checks m_container again when it runs, because detach() may have cleared it by then.
 */
#include "app/app_controller.h"

#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/profile_updates.h"
#include "app/setup_controller_ext.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/file_ext.h"
#include "common/utils.h"
#include "common/with_timeout.h"
#include "core/core_controller.h"
#include "core/core_profile_validator.h"
#include "enum/enum_table.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "services/profile_download.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;

AppController &appController()
{
    // Allocated on first use and never deleted, so the controller stays usable while other statics
    // are being destroyed.
    static AppController *controller = new AppController;
    return *controller;
}

ProviderContainer &appRef()
{
    return appController().ref();
}

QCoro::Task<void> AppController::attach(ProviderContainer &container)
{
    // m_bound is set before any await, so a second attach() while the chain is still running also
    // throws; only detach() clears it.
    if (m_bound)
        throw std::logic_error("the controller is attached once");
    m_bound = true;
    m_container = &container;
    // The sink goes through appController(), so it always reaches the current state; addLog drops
    // lines while no container is set.
    commonPrint().setSink([](LogLevel level, const QString &payload, const QString &time) {
        Log log;
        log.logLevel = level;
        log.payload = payload;
        log.dateTime = time;
        appController().addLog(log);
    });
    // The agent is read at each download, so a later change to the patch's global user agent
    // applies without re-wiring.
    profileDownload().setUserAgent([] { return appController().ua(); });
    installCoreProfileValidator();
    installGroupsBuilder();
    // An update of the current profile reaches the running core through the debounced apply.
    ProfileUpdates::setApplyProfileDebounce([] { SetupControllerExt::applyProfileDebounce(); });
    try {
        co_await InitControllerExt::init();
    } catch (...) {
        // A failed chain completes the completer with its error, so waiters fail at once instead
        // of timing out, and m_attached stays false.
        m_attachCompleter.completeError(std::current_exception());
        throw;
    }
    m_attached = true;
    commonPrint().setAttached(true);
    m_attachCompleter.complete(true);
    commonPrint().log(QStringLiteral("controller attached"));
}

QCoro::Task<void> AppController::waitUntilAttached()
{
    if (m_attached)
        co_return;
    TimeoutOptions<bool> options;
    options.timeout = attachTimeout;
    // A timeout yields false rather than throwing, and the check below turns that into
    // AttachTimeoutError; an error from the chain itself comes through the awaited future.
    options.onTimeout = [] { return false; };
    QCoro::Task<bool> attached = m_attachCompleter.future();
    QCoro::Task<bool> bounded = withTimeout(std::move(attached), std::move(options));
    if (!co_await std::move(bounded))
        throw AttachTimeoutError();
}

QCoro::Task<void> AppController::startProxy()
{
    QList<UpdateTick::Task> tasks;
    // Run time is synchronous but is wrapped as a task so both entries share the tick's task type.
    tasks.append([]() -> QCoro::Task<void> {
        appController().updateRunTime();
        co_return;
    });
    tasks.append([] { return appController().updateTraffic(); });
    co_await globalState().handleStart(std::move(tasks));
}

bool AppController::isAttached() const
{
    return m_attached;
}

ProviderContainer &AppController::ref() const
{
    // Checked on every call, so any method that uses ref() throws after detach() as well.
    if (!m_container)
        throw std::logic_error("not initialized");
    return *m_container;
}

void AppController::setContainer(ProviderContainer *container)
{
    m_container = container;
}

void AppController::setConfigSaver(ConfigSaver *saver)
{
    m_saver = saver;
}

ConfigSaver *AppController::configSaver() const
{
    return m_saver;
}

void AppController::detach()
{
    m_bound = false;
    // A fresh completer lets a later attach() start with nothing completed, so new waiters wait
    // again.
    m_attachCompleter = Completer<bool>();
    commonPrint().setAttached(false);
    commonPrint().setSink({});
    ProfileUpdates::setApplyProfileDebounce({});
    m_attached = false;
    m_container = nullptr;
    m_saver = nullptr;
}

void AppController::updateMode()
{
    ref().notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
        // For example, global becomes direct; any mode other than rule or global goes back to
        // rule.
        const Mode next = patch.mode == Mode::rule     ? Mode::global
                          : patch.mode == Mode::global ? Mode::direct
                                                       : Mode::rule;
        return patch.copyWith([next](KelvoConfig &c) { c.mode = next; });
    });
}

void AppController::toPage(PageLabel label)
{
    ref().notifier(currentPageLabelProvider).setState(label);
}

QCoro::Task<void> AppController::updateTraffic()
{
    ProviderContainer &container = ref();
    // The setting is read once, so both traffic queries use the same filter even if it changes
    // during the awaits.
    const bool onlyProxy = container.read(appSettingProvider).onlyStatisticsProxy;
    const Traffic traffic = co_await coreController().getTraffic(onlyProxy);
    container.notifier(trafficsProvider).addTraffic(traffic);
    const Traffic total = co_await coreController().getTotalTraffic(onlyProxy);
    container.notifier(totalTrafficProvider).setState(total);
}

void AppController::updateRunTime()
{
    const std::optional<QDateTime> start = globalState().startTime;
    std::optional<qint64> runTime;
    // With no start time, the run time is published as absent rather than zero; a start 90,000 ms
    // ago gives 90000.
    if (start)
        runTime = QDateTime::currentMSecsSinceEpoch() - start->toMSecsSinceEpoch();
    ref().notifier(runTimeProvider).setState(runTime);
}

void AppController::addLog(const Log &log)
{
    if (!m_container)
        return;
    FixedList<Log> logs = m_container->read(logsProvider);
    logs.add(log);
}

void AppController::updateBrightness()
{
    // Deferred to the event loop; by then the container may have been detached, hence the check.
    QTimer::singleShot(0, [] {
        if (!appController().m_container)
            return;
        // A window colour lightness below 128 counts as dark: 40 gives dark and 200 gives light.
        const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        appController().ref().notifier(systemBrightnessProvider).setState(dark ? Brightness::dark : Brightness::light);
    });
}

void AppController::updateViewSize(QSize size)
{
    QTimer::singleShot(0, [size] {
        if (appController().m_container)
            appController()
                .ref()
                .notifier(viewSizeProvider)
                .setState(ViewSize{double(size.width()), double(size.height())});
    });
}

QCoro::Task<void> AppController::updateLocalIp()
{
    // Cleared first, so watchers see the address as unknown during the 300 ms wait.
    ref().notifier(localIpProvider).setState(std::nullopt);
    // A timer's call rather than a suspended coroutine: the event loop owns the wait and drops it with the
    // application, where a coroutine would be left suspended for good.
    QTimer::singleShot(300ms, [] {
        QString address;
        try {
            // A failed lookup publishes an empty address rather than leaving it unknown.
            address = utils().getLocalIpAddress();
        } catch (const std::exception &) {
        }
        if (appController().m_container)
            appController().m_container->notifier(localIpProvider).setState(address);
    });
    co_return;
}

void AppController::savePreferencesDebounce()
{
    if (m_saver)
        m_saver->saveDebounced();
}

void AppController::addCheckIp(bool foreground)
{
    // A background call never clears a pending foreground request.
    if (foreground)
        m_checkIpForeground = true;
    ref().notifier(checkIpNumProvider).add();
}

void AppController::tryCheckIp()
{
    const NetworkDetectionState detection = ref().read(networkDetectionProvider);
    const bool lineUnanswered = !detection.isReachable && !detection.isCheckingLine;
    // Example: the line is reachable, no address is known and no address check is running, so a
    // check is queued.
    const bool addressUnanswered = detection.isReachable && !detection.ipInfo && !detection.isCheckingIpInfo;
    if (lineUnanswered || addressUnanswered)
        ref().notifier(checkIpNumProvider).add();
}

bool AppController::consumeCheckIpForeground()
{
    // Only the first check after a foreground request sees true.
    return std::exchange(m_checkIpForeground, false);
}

void AppController::beginManualRefreshRoutes()
{
    m_manualRefreshRoutesRunning = true;
    m_lastManualRefreshRoutesAt = QDateTime::currentDateTime();
}

void AppController::endManualRefreshRoutes()
{
    m_manualRefreshRoutesRunning = false;
}

bool AppController::isManualRefreshRoutesRunning() const
{
    return m_manualRefreshRoutesRunning;
}

std::optional<QDateTime> AppController::lastManualRefreshRoutesAt() const
{
    return m_lastManualRefreshRoutesAt;
}

QString AppController::ua() const
{
    if (m_container) {
        const std::optional<QString> globalUa = m_container->read(patchKelvoConfigProvider).globalUa;
        // The trimmed text is both tested and returned: "  X " gives "X", and a blank value falls
        // back to the default.
        if (globalUa && !globalUa->trimmed().isEmpty())
            return globalUa->trimmed();
    }
    return ProfileDownload::defaultUserAgent();
}
