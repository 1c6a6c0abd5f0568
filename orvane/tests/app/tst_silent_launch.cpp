// Silent launch against the real TamskCore: the controller takes over and the core comes up, and the main window is
// never shown, not even for a moment.

#include "app/proxy_client.h"
#include "providers/app_state_providers.h"
#include "support/real_root_fixture.h"
#include "support/test_registry.h"

#include <QEvent>
#include <QTest>

namespace {

// Counts the show events a window receives.
class ShowCounter : public QObject
{
public:
    int shows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

} // namespace

class SilentLaunchTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        setProxyClient(nullptr);
        QVERIFY(app->start());
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void theWindowIsNeverShownWhileTheControllerTakesOver()
    {
        Application &root = app->root();
        app->container().notifier(appSettingProvider).update([](const AppSettingProps &settings) {
            return settings.copyWith([](AppSettingProps &s) { s.silentLaunch = true; });
        });
        ShowCounter counter;
        root.installEventFilter(&counter);
        root.launch();
        QTRY_VERIFY_WITH_TIMEOUT(root.isAttachDone(), 30000);
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QVERIFY(app->container().read(initProvider));
        QCOMPARE(counter.shows, 0);
        QVERIFY(!root.isVisible());
        // No frame comes: the tray and the hotkeys start with the hand-over.
        QVERIFY(root.areDesktopServicesStarted());
    }
};

ORVANE_QTEST_MAIN(tst_silent_launch, SilentLaunchTest)
#include "tst_silent_launch.moc"
