#pragma once

// The controller through which the screens, the tray and the hotkeys act on the core, the profiles and the
// settings. This file holds its hand-over after the first frame and the small common operations several parts
// share; the controller's start-up chain fills attach() further.

#include "app/safe_run.h"
#include "enum/enum.h"
#include "models/log.h"

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QWidget>

class ConfigSaver;
class ProviderContainer;

class AppController
{
public:
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    // The hand-over after the first frame: the controller takes the container and the navigator, sends the log to
    // the log list, hands the user agent to the profile download, starts the core with a minimal configuration,
    // starts the proxy (the mixed port listens, the update tick runs) and marks its start-up as complete. Throws
    // what stopped it.
    QCoro::Task<void> attach(QWidget *navigator, ProviderContainer &container);
    bool isAttached() const;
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
    bool consumeCheckIpForeground();
    // The patch's global user agent when not blank, else the application's own.
    QString ua() const;

    // Forgets the container and the navigator (the end of a test's application).
    void detach();

private:
    AppController() = default;
    friend AppController &appController();

    QCoro::Task<void> startCore();

    ProviderContainer *m_container = nullptr;
    ConfigSaver *m_saver = nullptr;
    QPointer<QWidget> m_navigator;
    bool m_attached = false;
    bool m_checkIpForeground = false;
};

AppController &appController();
