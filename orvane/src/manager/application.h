#pragma once

// The application root: the borderless main window with the navigator (its home page first) wrapped in the manager
// elements, outermost first: the theme manager (the kit's theme for every window), AppEnvManager, the window, tray and
// hotkey managers, the system-proxy manager, the application-state manager, the core manager, the connectivity manager
// and the window header around the navigator. After its first frame it starts the tray, the hotkeys and the
// connectivity watch, then hands over to the controller; only when that succeeds does it arm the periodic profile
// update and start the deep-link listener. Closing the window is a back request.

#include <QCoroTask>
#include <QMainWindow>

#include "providers/subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace ProfileUpdates {
class AutoUpdateTimer;
}

class HotKeysManager;
class MainWindow;
class NetworkConnectivityManager;
class ProviderContainer;
class QStackedWidget;
class ThemeManager;
class TrayManager;

class Application : public QMainWindow
{
    Q_OBJECT

public:
    // Work the root starts once the controller has taken over; the parts that own it hand it in.
    struct AfterAttach
    {
        std::function<void()> initLink;
    };

    Application(ProviderContainer &container, AfterAttach afterAttach = {});
    ~Application() override;

    // Shows the main window; with silent launch on the window is never mapped and the hand-over starts at once,
    // as no frame will come.
    void launch();

    QStackedWidget *navigator() const;
    // The desktop side of this window: geometry, close prevention, show and hide with the frame pause.
    MainWindow &mainWindow() const;
    // The connectivity manager's handler, for each list of current connection kinds ("wifi", "ethernet", "vpn",
    // ...): the local address is refreshed, and an exit-address check is queued unless a VPN connection came or
    // went.
    void handleConnectivityChange(const QStringList &kinds);
    bool isAutoUpdateArmed() const;
    bool isAttachDone() const;
    // The tray, the hotkeys and the connectivity watch have started (with the hand-over).
    bool areDesktopServicesStarted() const;

Q_SIGNALS:
    // The first frame has been drawn.
    void firstFrame();
    // The hand-over has ended, successfully or not.
    void attachFinished(bool succeeded);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    // Every size of the window reaches the view-size cell: the mobile or desktop layout follows it.
    void resizeEvent(QResizeEvent *event) override;

private:
    // The desktop services first, as the controller's hand-over works the tray.
    void startHandOver();
    QCoro::Task<void> handOver();

    ProviderContainer &m_container;
    AfterAttach m_afterAttach;
    ThemeManager *m_themeManager;
    QStackedWidget *m_navigator;
    MainWindow *m_mainWindow;
    TrayManager *m_trayManager;
    HotKeysManager *m_hotKeysManager;
    NetworkConnectivityManager *m_connectivityManager;
    // The periodic profile update, from the end of the hand-over on.
    std::unique_ptr<ProfileUpdates::AutoUpdateTimer> m_autoUpdateTimer;
    bool m_firstFrameSeen = false;
    bool m_handOverStarted = false;
    bool m_lastVpnPresent = false;
    std::vector<Subscription> m_subscriptions;
    bool m_attachDone = false;
};
