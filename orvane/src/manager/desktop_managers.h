#pragma once

// The desktop's manager elements of the root, each wrapped around the next one like the other managers, and the
// process-wide desktop services they share: the single instance with the links of later starts, and the deep links.
//
//     WindowManager     main window events, the "window_ext" terminate request, start at login following its setting,
//                       a later start raising the window and handing over its link
//     TrayManager       the tray icon and its menu, rebuilt on every change of the tray state
//     HotKeysManager    the system-wide hotkeys of the stored list
//     NetworkConnectivityManager   connection-kind changes, handed to the root's handler
//
// Nothing on the first frame needs the last three, and each takes milliseconds to set up (the tray's icon and its
// registration, the key grabs, the network backend): they start when the root calls start(), after the first frame.

#include "desktop/connectivity_manager.h"
#include "desktop/main_window.h"
#include "desktop/window_ext_manager.h"
#include "manager/manager_frame.h"
#include "providers/subscription.h"

#include <memory>
#include <vector>

class AutoLaunch;
class HotKeyManager;
class LinkManager;
class ProviderContainer;
class SingleInstance;
class Tray;

namespace platform {
class GlobalHotKeys;
}

// Makes this process the running instance. False when another instance runs: the link this process was started
// with (if any) has been handed to it, and this process should end with code 0 without touching any stored data.
bool takeApplicationInstance();
SingleInstance &applicationInstance();

// The links of the command line and of later starts; they wait until the listener starts after the controller's
// start-up (startDeepLinkListener, the root's initLink).
LinkManager &applicationLinks();
// Start at login for the running executable; process-wide, as its debounced write outlives any element.
AutoLaunch &applicationAutoLaunch();
void startDeepLinkListener();

// The receiver of the "window_ext" channel; process-wide, as the channel takes over the process's signals.
WindowExtManager &applicationWindowExt();

// What the main window's events do: a close request goes to handleBackOrExit; a new size is stored in the window
// settings and saved; a minimise saves the settings.
MainWindow::Events mainWindowEvents(ProviderContainer &container);

class WindowManager : public ManagerFrame, public WindowExtListener
{
public:
    WindowManager(MainWindow &window, ProviderContainer &container);
    ~WindowManager() override;

    void onShouldTerminate() override;

private:
    Subscription m_autoLaunchSetting;
};

class TrayManager : public ManagerFrame
{
public:
    TrayManager(ProviderContainer &container, MainWindow &window);
    ~TrayManager() override;

    // Shows the tray icon and hands the controller its tray operations; once.
    void start();
    bool isStarted() const
    {
        return m_tray != nullptr;
    }
    // Only once started.
    Tray &tray()
    {
        return *m_tray;
    }

private:
    ProviderContainer &m_container;
    MainWindow &m_window;
    std::unique_ptr<Tray> m_tray;
    Subscription m_trayState;
};

class HotKeysManager : public ManagerFrame
{
public:
    HotKeysManager(ProviderContainer &container, MainWindow &window);
    ~HotKeysManager() override;

    // Registers the stored hotkeys and follows their list from here on; once.
    void start();
    bool isStarted() const
    {
        return m_manager != nullptr;
    }
    // Only once started.
    HotKeyManager &hotKeys()
    {
        return *m_manager;
    }

private:
    ProviderContainer &m_container;
    MainWindow &m_window;
    std::unique_ptr<platform::GlobalHotKeys> m_hotKeys;
    std::unique_ptr<HotKeyManager> m_manager;
    Subscription m_actions;
};

class NetworkConnectivityManager : public ManagerFrame
{
public:
    explicit NetworkConnectivityManager(ConnectivityManager::Handler handler);
    ~NetworkConnectivityManager() override;

    // Takes the current connection kinds and watches them from here on; once.
    void start();
    bool isStarted() const
    {
        return m_connectivity != nullptr;
    }

private:
    ConnectivityManager::Handler m_handler;
    std::unique_ptr<ConnectivityManager> m_connectivity;
};
