// Silent launch against the real TamskCore: the controller takes over and the core comes up, and the main window is
// never shown, not even for a moment.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "desktop_environment.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"

#include <QEvent>
#include <QTemporaryDir>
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
    QTemporaryDir home;
    QTemporaryDir desktop;
    StartedApplication started;

private Q_SLOTS:
    void initTestCase()
    {
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        setProxyClient(nullptr);
        isolateDesktopEnvironment(desktop.path());
        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(coreController().shutdown(true));
        appController().detach();
        started = StartedApplication();
        database().close();
    }

    void theWindowIsNeverShownWhileTheControllerTakesOver()
    {
        auto &root = *static_cast<Application *>(started.window.get());
        started.container->notifier(appSettingProvider).update([](const AppSettingProps &settings) {
            return settings.copyWith([](AppSettingProps &s) { s.silentLaunch = true; });
        });
        ShowCounter counter;
        root.installEventFilter(&counter);
        root.launch();
        QTRY_VERIFY_WITH_TIMEOUT(root.isAttachDone(), 30000);
        QCOMPARE(started.container->read(coreStatusProvider), CoreStatus::connected);
        QVERIFY(started.container->read(initProvider));
        QCOMPARE(counter.shows, 0);
        QVERIFY(!root.isVisible());
        // No frame comes: the tray and the hotkeys start with the hand-over.
        QVERIFY(root.areDesktopServicesStarted());
    }
};

ORVANE_QTEST_MAIN(tst_silent_launch, SilentLaunchTest)
#include "tst_silent_launch.moc"
