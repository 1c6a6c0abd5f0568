#pragma once

// The controller's system operations: the system-proxy switch, TUN, starting and stopping the proxy from the tray
// and the hotkeys, showing and hiding the main window, the back block, and leaving the application. They run on
// the user-interface event loop and work on the container of appController().
//
// Parts that other areas own come in through SystemServices; each one that is not installed is skipped (or, for
// the run state, served by the plain start and stop of the proxy).

#include "app/exit_watchdog.h"
#include "common/completer.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The main window as the visibility operations see it.
struct WindowService
{
    std::function<bool()> isVisible;
    std::function<void()> show;
    std::function<void()> hide;
};

struct SystemServices
{
    // The core lifecycle's status change (start or stop the proxy). Not installed: a stop ends the update tick
    // and the run time, a start starts the proxy's listener and tick.
    std::function<QCoro::Task<void>(bool isStart)> updateStatus;
    // Called after TUN was switched in the patch: the core lifecycle asks the helper service for its grant when
    // TUN is asked for, as part of the configuration push that follows the change.
    std::function<void(bool enable)> requestTunGrant;
    // The tray: bring it in line with the tray state; remove it at exit. Installed only while there is a tray.
    std::function<void()> updateTray;
    std::function<QCoro::Task<void>()> destroyTray;
    // Whether the tray icon is shown now (a tray host docks it): only then can a hidden window be brought back.
    std::function<bool()> trayShown;
    // The main window; none without one (the visibility operations then do nothing).
    std::optional<WindowService> window;
    // The core link's teardown at exit (the core stopped, the loopback server closed).
    std::function<QCoro::Task<void>()> destroyCore;
    // The end of the process after an orderly exit, and the immediate end the watchdog calls.
    std::function<void(int code)> exitProcess;
    std::function<void(int code)> forceExitProcess;
    std::function<std::unique_ptr<ExitWatchdog>()> makeWatchdog;
};

class SystemControllerExt
{
public:
    static constexpr std::chrono::seconds exitWatchdogTimeout{5};
    // How long the exit waits at most for the protected store to take what is queued for it (a sign-out's
    // removal); a removal left over is revoked all the same and asked for again at the next start.
    static constexpr std::chrono::milliseconds secretsAtExitBound{1500};

    SystemControllerExt(const SystemControllerExt &) = delete;
    SystemControllerExt &operator=(const SystemControllerExt &) = delete;

    // Installed services; the defaults are the running application's own.
    SystemServices &services();

    // Flips the system-proxy switch; the system-proxy manager follows the resulting proxy state.
    void updateSystemProxy();
    // Flips TUN in the core-configuration patch (the other TUN fields stay) and hands the wish to the grant.
    void updateTun();
    // Starts the proxy when it is stopped and stops it when it runs, without waiting; the switch stays as it is.
    void updateStart();
    QCoro::Task<void> updateStatus(bool isStart);
    // Hides the main window when it is visible, shows it otherwise.
    QCoro::Task<void> updateVisible();
    // Flips start at login; the window manager writes the entry 600 ms later.
    void updateAutoLaunch();
    void updateTray();
    // While blocked, back and window-close requests are ignored.
    void backBlock();
    void unBackBlock();

    // A back or close request: nothing while blocked; with minimizeOnExit and a shown tray icon the settings are
    // stored at once and the window hidden (the application goes on in the tray); else the application exits.
    QCoro::Task<void> handleBackOrExit();
    // The orderly exit: the system proxy given back, the tray removed, the core link torn down, a settings change
    // still waiting for its save written, the process ended with code 0. Single-flight: a second call waits for
    // the first. A step that hangs is cut off after 5 seconds and the process ends all the same.
    QCoro::Task<void> handleExit();
    bool isExiting() const;
    // Gives back the operating system's proxy and switches the setting off; never fails.
    QCoro::Task<void> clearSystemProxyBeforeExit();
    // Sign-out and session expiry: the system proxy cleared, the core keeps running. Never fails.
    QCoro::Task<void> resetProxyOnLogout();
    // Before a payment page opens in the browser: with the switch on or the proxy running, the switch goes off
    // and the system proxy is cleared, so that the browser reaches the payment directly. Never fails.
    QCoro::Task<void> prepareExternalPayment();

private:
    SystemControllerExt();
    friend SystemControllerExt &systemControllerExt();

    QCoro::Task<void> runExit(Completer<bool> done);

    SystemServices m_services;
    // The exit under way: later callers await it instead of starting another.
    std::optional<Completer<bool>> m_exit;
};

SystemControllerExt &systemControllerExt();
