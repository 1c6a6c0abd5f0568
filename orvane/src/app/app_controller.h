#pragma once

// The controller through which the screens, the tray and the hotkeys act on the core, the profiles and the
// settings. This file holds its hand-over after the first frame and the small common operations several parts
// share; the controller's start-up chain fills attach() further.

#include "app/safe_run.h"
#include "common/completer.h"
#include "enum/enum.h"
#include "models/log.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSize>

#include <chrono>
#include <optional>
#include <stdexcept>

class ConfigSaver;
class ProviderContainer;

class AppController
{
public:
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    static constexpr std::chrono::seconds attachTimeout{45};

    // The hand-over after the first frame, once per run: the controller takes the container, sends the log to the log
    // list, hands the user agent to the profile download, installs the profile validator and the groups builder over
    // the core and the debounced apply behind profile updates, and runs its start-up chain (core_lifecycle.h): the due
    // profiles start updating, the core is started and initialised, the application comes up with the proxy stopped and
    // the system-proxy switch off, and the current profile, if any, is applied. Throws what stopped the chain; log
    // lines stay dropped then.
    QCoro::Task<void> attach(ProviderContainer &container);
    bool isAttached() const;
    // At once when attached; else waits for the start-up chain at most attachTimeout, failing with its error or
    // with AttachTimeoutError.
    QCoro::Task<void> waitUntilAttached();
    // The container the controller works on; throws std::logic_error before the start-up made one.
    ProviderContainer &ref() const;
    void setContainer(ProviderContainer *container);
    void setConfigSaver(ConfigSaver *saver);
    // The saver of the run: flushed at an orderly exit, its pending save discarded by clearing all data.
    ConfigSaver *configSaver() const;

    // The next outbound mode after the current: rule, global, direct, rule.
    void updateMode();
    // The proxy runs: the core's listeners and the update tick (run time, then traffic) start.
    QCoro::Task<void> startProxy();
    void toPage(PageLabel label);
    QCoro::Task<void> updateTraffic();
    void updateRunTime();
    // Appends to the log list in place: watchers see the line at the next change of the list.
    void addLog(const Log &log);
    void updateBrightness();
    void updateViewSize(QSize size);
    QCoro::Task<void> updateLocalIp();
    void savePreferencesDebounce();
    // Queues an exit-address check; a foreground request stays remembered until a check consumes it.
    void addCheckIp(bool foreground = false);
    // Queues a check only when the last one left no answer and none runs: the line unreachable with no line check
    // running, or reachable with no address and no address check running.
    void tryCheckIp();
    bool consumeCheckIpForeground();
    // The patch's global user agent when not blank, else the application's own.
    QString ua() const;

    // The user's manual refresh of the line list, begun and ended by the dashboard: while it runs, group updates
    // that come back empty or fail keep the groups shown meanwhile, and a live push failing meanwhile is logged only.
    void beginManualRefreshRoutes();
    void endManualRefreshRoutes();
    bool isManualRefreshRoutesRunning() const;
    // When the last manual refresh of the line list began.
    std::optional<QDateTime> lastManualRefreshRoutesAt() const;

    // Forgets the container and the debounced apply behind profile updates (the end of a test's application).
    void detach();

private:
    AppController() = default;
    friend AppController &appController();

    ProviderContainer *m_container = nullptr;
    ConfigSaver *m_saver = nullptr;
    bool m_bound = false;
    bool m_attached = false;
    Completer<bool> m_attachCompleter;
    bool m_checkIpForeground = false;
    bool m_manualRefreshRoutesRunning = false;
    std::optional<QDateTime> m_lastManualRefreshRoutesAt;
};

// The start-up chain did not finish within AppController::attachTimeout.
class AttachTimeoutError : public std::runtime_error
{
public:
    AttachTimeoutError() : std::runtime_error("应用初始化超时，暂时无法导入线路") {}
    std::chrono::seconds duration() const
    {
        return AppController::attachTimeout;
    }
};

AppController &appController();
// The controller's provider container: appController().ref().
ProviderContainer &appRef();
