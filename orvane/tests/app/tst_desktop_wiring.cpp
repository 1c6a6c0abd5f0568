// The root's desktop managers on an X server of the test's own, with trayer as the tray host: the tray and the hotkeys
// start once the window's first frame is drawn, the tray icon docks with the menu of the current state, a stored hotkey
// pressed through XTest reaches its action, and, last, closing the shown window (the controller and the real core
// started) keeps the application running in the tray.

#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "desktop/tray.h"
#include "desktop/xvfb_display.h"
#include "manager/application.h"
#include "manager/desktop_managers.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Key value stored in the hotkey action in aStoredHotKeyReachesItsAction. The XTest press there
// sends XK_k, so that test passes only if the hotkey layer matches this value to that key.
constexpr qint64 keyK = 0x0007000e;

} // namespace

// The test functions run in declaration order and share one started application, so each test
// relies on the state the earlier ones leave. The first launches the window, and the last one
// closes it.
class DesktopWiringTest : public QObject
{
    Q_OBJECT

private:
    // trayer is started before the application so that a tray host already exists when the tray
    // manager starts. It is terminated only after the application is destroyed.
    QProcess trayer;
    std::unique_ptr<RealRootFixture> app;
    // A second X connection to the same display, used only to inject key events through XTest,
    // apart from Qt's own connection.
    Display *other = nullptr;

    // Presses every key in order, then releases them in reverse order, so the modifiers are down
    // before the last key and come up after it. For example, {Control_L, Alt_L, k} gives Control,
    // Alt, k down, then k, Alt, Control up.
    void press(const QList<KeySym> &keys)
    {
        for (const KeySym key : keys)
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), True, CurrentTime);
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, *key), False, CurrentTime);
        // Sends the fake events and waits until the server has processed them, so the caller's
        // polling starts after the keys were delivered.
        XSync(other, False);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without trayer there is no tray host, so the whole case is skipped rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("trayer is not installed");
        trayer.start(QStringLiteral("trayer"),
                     {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
        QVERIFY(trayer.waitForStarted());
        // This turns true only once trayer owns the tray, which can lag behind the process start
        // by some seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10'000);
        // nullptr opens the display named in DISPLAY, which here is the test's own X server.
        other = XOpenDisplay(nullptr);
        QVERIFY(other);

        app = std::make_unique<RealRootFixture>();
        // The machine's own proxy setting stays out of this run.
        setProxyClient(nullptr);
        // If the start fails, the whole case stops, since every test below reads app->root() or
        // app->container().
        QVERIFY(app->start());
    }

    // Teardown order: the extra X connection is closed, then the application is destroyed while
    // trayer still runs, then trayer is stopped.
    void cleanupTestCase()
    {
        if (other)
            XCloseDisplay(other);
        app.reset();
        trayer.terminate();
        trayer.waitForFinished();
    }

    void theTrayAndHotKeysStartAfterTheFirstFrame()
    {
        Application &application = app->root();
        auto *trayManager = dynamic_cast<TrayManager *>(application.findChild<QWidget *>("trayManager"));
        // Before launch, neither the desktop services nor the tray may be started, because they
        // must wait for the first frame.
        QVERIFY(!application.areDesktopServicesStarted());
        QVERIFY(!trayManager->isStarted());
        QSignalSpy firstFrame(&application, &Application::firstFrame);
        application.launch();
        QVERIFY(firstFrame.wait(10'000));
        // Polled rather than checked once, because the services may start after the firstFrame
        // signal has been delivered.
        QTRY_VERIFY(application.areDesktopServicesStarted());
    }

    void theTrayIconDocksWithTheMenuOfTheState()
    {
        auto *trayManager = dynamic_cast<TrayManager *>(app->root().findChild<QWidget *>("trayManager"));
        QVERIFY(trayManager);
        QSystemTrayIcon *icon = trayManager->tray().icon();
        QVERIFY(icon);
        // A docked icon gets a non-zero width from the tray host. Being visible alone could be
        // true before trayer has embedded it.
        QTRY_VERIFY_WITH_TIMEOUT(icon->isVisible() && icon->geometry().width() > 0, 10'000);
        QVERIFY(!trayManager->tray().items().isEmpty());
        QVERIFY(icon->contextMenu());
    }

    void aStoredHotKeyReachesItsAction()
    {
        // The mode must start as rule, so that a change to global below can only come from the
        // hotkey.
        QCOMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::rule);
        // Stores a single hotkey: Control+Alt with keyK runs the mode action.
        app->container()
            .notifier(hotKeyActionsProvider)
            .setState({HotKeyAction{HotAction::mode, keyK, {KeyboardModifier::control, KeyboardModifier::alt}}});
        press({XK_Control_L, XK_Alt_L, XK_k});
        QTRY_COMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::global);
    }

    void closingTheWindowKeepsTheApplicationInTheTray()
    {
        // Closing is expected to hide the window only while minimizeOnExit is set. Checking it
        // first makes a failure point at the setting rather than at close().
        QVERIFY(app->container().read(appSettingProvider).minimizeOnExit);
        Application &application = app->root();
        QVERIFY(QTest::qWaitForWindowExposed(&application));
        // Waits up to 30 s for the attach to finish, so the close below happens with the
        // controller and core running.
        QTRY_VERIFY_WITH_TIMEOUT(application.isAttachDone(), 30'000);
        QVERIFY(application.isVisible());

        application.close();
        QTRY_VERIFY(!application.isVisible());
        // The window is hidden, yet the application has not begun exiting, the core stays
        // connected, and the tray is still shown.
        QVERIFY(!systemControllerExt().isExiting());
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        auto *trayManager = dynamic_cast<TrayManager *>(application.findChild<QWidget *>("trayManager"));
        QVERIFY(trayManager->tray().isShown());
    }
};

ORVANE_XVFB_TEST_MAIN(tst_desktop_wiring, DesktopWiringTest)
#include "tst_desktop_wiring.moc"
