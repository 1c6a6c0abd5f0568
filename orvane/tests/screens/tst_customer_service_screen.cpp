// The customer-service chat as the screen shows it: the home shell as the application's window on an Xvfb of the
// test's own with a window manager (Debian's openbox), the chat opened, closed and opened again, each time read from
// the X server's root window (what the user sees, not what a widget grab draws). The fixture's chat page has a band
// of #12ab34 across its top; the shell's window keeps its X window throughout. Screenshots land in
// /tmp/grabs/chat-screen.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "bff_test_support.h"
#include "common/app_path.h"
#include "desktop/x_screen.h"
#include "desktop/xvfb_display.h"
#include "fixture_backend_process.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/customer_service/customer_service_page.h"
#include "screens/shell/home_page.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How long the test waits for the chat page's revealed signal after the chat is first shown, on
// top of the fade wait in showChat.
constexpr int kRevealTimeoutMs = 30000;
// The fixture page's band colour. Pixels are compared for exact equality, so a blended, shaded or
// half-faded pixel does not count as band.
constexpr QRgb kBand = qRgb(0x12, 0xab, 0x34);

// Counts the pixels of image that equal colour exactly inside area. The area is clipped to the
// image first, so an area partly or wholly off the image never reads outside it. An empty area,
// such as the one chatOnScreen returns when there is no web view, gives 0.
int screenPixelsOf(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    // QRect's bottom() and right() are inclusive, hence the <= in both loops.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

// One temporary directory for the whole run, made on the first call and removed when the static is
// destroyed at exit; init gives each row its own numbered home under it.
QString screenChatHomesRoot()
{
    static QTemporaryDir root;
    return root.path();
}

} // namespace

class CustomerServiceScreenTest : public QObject
{
    Q_OBJECT

private:
    // openbox, started once in initTestCase and terminated in cleanupTestCase; the grabs from the
    // root window are taken with it managing the shell's window.
    QProcess m_windowManager;
    FixtureBackendProcess m_backend;
    BffTestStores m_stores;
    // Counts init calls so that each test row gets a fresh home directory.
    int m_homes = 0;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<HomePage> m_home;
    // Subscriptions held for the row's life so the providers they listen to stay watched; cleared
    // in cleanup before the container goes.
    std::vector<Subscription> m_watching;

    // What the side bar's or the bottom bar's customer-service entry does, and the dashboard entry after it.
    void showChat(bool shown)
    {
        // The spy is made before the state changes so the fade that follows is recorded; wait()
        // uses QSignalSpy's default of five seconds, and the step fails if no fade finishes by
        // then.
        QSignalSpy faded(m_home.get(), &HomePage::overlayFadeFinished);
        // The visibility provider is set before the page change, the same order the bar entries
        // use.
        m_container->notifier(customerServiceVisibleProvider).setState(shown);
        appController().toPage(shown ? PageLabel::customerService : PageLabel::dashboard);
        QVERIFY(faded.wait());
    }

    // Where the chat's web view lies on the screen.
    QRect chatOnScreen() const
    {
        // The web view can be null; the empty rectangle then makes bandPixelsOnScreen return 0.
        QWidget *view = m_home->customerServicePage()->webView();
        return view ? QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) : QRect();
    }

    int bandPixelsOnScreen() const
    {
        // Takes a fresh root-window screenshot on every call, so each retry of a QTRY_ macro reads
        // the screen anew.
        return screenPixelsOf(xRootScreenshot(), chatOnScreen(), kBand);
    }

    void saveScreen(const QString &name)
    {
        QDir out(QStringLiteral("/tmp/grabs/chat-screen"));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        // Saves the whole root window, not just the shell, as <name>.png in the fixed folder;
        // mkpath makes the folder on first use.
        QVERIFY(xRootScreenshot().save(out.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::addLibraryPath(QStringLiteral(ORVANE_PLUGIN_DIR));
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        setProxyClient(nullptr);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // waitForStarted fails when the openbox binary cannot be launched; the message names the
        // install script.
        QVERIFY2(m_windowManager.waitForStarted(), "openbox is not installed (scripts/install-deps.sh)");
        // A started process is not yet a running window manager, so the test polls the X server
        // for up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(xWindowManagerRunning(), 20000);
        QVERIFY(m_backend.start());
        // Points the BFF client's state at the fixture backend's endpoints once for the run; the
        // returned stores are kept in m_stores.
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
    }

    void cleanupTestCase()
    {
        // Clears the home override so that nothing after the run keeps using the last row's
        // directory.
        appPath().setHomeDirOverride(QString());
        m_windowManager.terminate();
        // Waits at most 5 s for openbox to exit after the terminate request.
        m_windowManager.waitForFinished(5000);
    }

    void init()
    {
        // The backend is reset for each row and the demo account's token is saved before anything
        // is built; QCoro::waitFor blocks until the save's task completes.
        m_backend.reset();
        QCoro::waitFor(
            BffService::instance()->saveToken(m_backend.tokenFor(FixtureBackendProcess::demoEmail), std::nullopt));
        // Pre-increment: the first row uses home "1", the next "2", and so on, so no row reads
        // settings another row stored.
        appPath().setHomeDirOverride(QDir(screenChatHomesRoot()).filePath(QString::number(++m_homes)));
        m_container = std::make_unique<ProviderContainer>();
        // The controller is pointed at this row's container before the theme manager and the shell
        // are made, and before showChat calls toPage.
        appController().setContainer(m_container.get());
        m_theme = std::make_unique<ThemeManager>(*m_container, false);
        // Empty listeners keep these two providers subscribed while the row runs.
        m_watching.push_back(m_container->listen(appSettingProvider, [](const AppSettingProps &) {}));
        m_watching.push_back(m_container->listen(backBlockProvider, [](bool) {}));
    }

    void cleanup()
    {
        // Teardown runs in reverse: the shell first, then the theme, the listeners and the
        // controller's link, and last the container they all read from.
        m_home.reset();
        m_theme.reset();
        m_watching.clear();
        appController().detach();
        m_container.reset();
    }

    void theChatShowsOnTheWindowEachTimeItOpens_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        // Four rows: 400 and 1200 wide, each in light and dark.
        for (const int width : {400, 1200}) {
            for (const bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
        }
    }

    void theChatShowsOnTheWindowEachTimeItOpens()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        // The suffix names the row's screenshots, for example "_400_dark".
        const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
        // The theme mode and view size are set before HomePage is constructed, so the shell is
        // built in the row's mode and width.
        m_container->notifier(themeSettingProvider).update([dark](const ThemeProps &props) {
            return props.copyWith(
                [dark](ThemeProps &next) { next.themeMode = dark ? ThemeMode::dark : ThemeMode::light; });
        });
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(width), 700});
        m_home = std::make_unique<HomePage>(*m_container, nullptr);
        m_home->resize(width, 700);
        m_home->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_home.get()));
        // The native window id is kept so that each open and close can be checked to leave the
        // same X window in place.
        const WId window = m_home->winId();
        QVERIFY(xWindowViewable(window));

        // The spy is attached before showChat so that a reveal emitted during the fade wait is
        // counted.
        QSignalSpy revealed(m_home->customerServicePage(), &CustomerServicePage::revealed);
        showChat(true);
        // revealed may already have fired while showChat waited; count() == 1 covers that case,
        // and otherwise the test waits up to 30 s for it.
        QVERIFY(revealed.count() == 1 || revealed.wait(kRevealTimeoutMs));
        // The band covers the page's width but its margins, 48 pixels high.
        const int band = 48 * (chatOnScreen().width() - 48);
        // More than half the band must show, which lets a band that is partly covered or still
        // settling pass once most of it is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(bandPixelsOnScreen() > band / 2, 10000);
        saveScreen(QStringLiteral("opened") + suffix);
        QCOMPARE(m_home->winId(), window);

        showChat(false);
        // Closed: no band pixel may remain inside the view's rectangle; the test polls for up to
        // 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(bandPixelsOnScreen(), 0, 10000);
        QCOMPARE(m_home->winId(), window);

        showChat(true);
        // Reopened: the same half-band threshold as the first open, and the same X window must
        // still be viewable at the end.
        QTRY_VERIFY_WITH_TIMEOUT(bandPixelsOnScreen() > band / 2, 10000);
        saveScreen(QStringLiteral("reopened") + suffix);
        QCOMPARE(m_home->winId(), window);
        QVERIFY(xWindowViewable(window));
    }
};

ORVANE_XVFB_TEST_MAIN(tst_customer_service_screen, CustomerServiceScreenTest)
#include "tst_customer_service_screen.moc"
