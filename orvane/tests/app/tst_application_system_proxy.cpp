// The system proxy through a whole run against the real TamskCore, over a recorded operating-system setting:
// the running proxy with the switch on points the system at the core's mixed port, a crash of the core stops the
// proxy and gives the user's own setting back, and the exit writes the last settings change, tears the core link
// down and ends with code 0.

#include "../core/core_test_support.h"
#include "app/core_lifecycle.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/preferences.h"
#include "common/preferences_store.h"
#include "core/core_controller.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/system_proxy_run.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

class ApplicationSystemProxyTest : public QObject, private SystemProxyRun
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startRun());
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void theRunningProxyWithTheSwitchOnPointsTheSystem()
    {
        // Until the proxy runs nothing is pointed, whatever the stored switch says.
        QVERIFY(app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(system.holdsUsersOwn());
        QVERIFY(showAndAttach());
        // The application comes up with the proxy stopped and the switch off; the power button turns both on.
        QVERIFY(!system.pointsAt(mixedPort));
        QVERIFY(turnOnTheProxyWithTheSwitch());
    }

    void aCrashOfTheCoreStopsTheProxyAndGivesTheSettingBack()
    {
        Subscription running = app->container().listen(isStartProvider, [](bool) {});
        QVERIFY(app->container().read(isStartProvider));
        // The core ends at once, as it would on a fatal error.
        QCoro::waitFor(coreController().crash());
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(isStartProvider), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(system.holdsUsersOwn(), 20000);
        QVERIFY(!QFile::exists(system.journal()));
        // The switch went off with the proxy: nothing points the system at a port that no core serves.
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
    }

    void theExitWritesTheLastChangeTearsDownAndEndsWithZero()
    {
        // The user has turned the switch on again.
        app->container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        // A change made just before the exit, still waiting for its save.
        const bool autoLaunch = app->container().read(appSettingProvider).autoLaunch;
        systemControllerExt().updateAutoLaunch();
        QVERIFY(app->started().saver->hasPendingSave());

        QCoro::waitFor(systemControllerExt().handleExit());

        QCOMPARE(exits, QList<int>{0});
        QVERIFY(system.holdsUsersOwn());
        QVERIFY(!coreController().isCompleted());
        QVERIFY(!app->started().saver->hasPendingSave());
        // What the file holds, as the next start reads it.
        const Json file = Json::parse(readFile(appPath().sharedPreferencesPath()).toStdString());
        const Json entry = file.at((PreferencesStore::prefix + Preferences::configKey).toStdString());
        const Config stored = Config::fromJson(entry.is_string() ? Json::parse(entry.get<std::string>()) : entry);
        QCOMPARE(stored.appSettingProps.autoLaunch, !autoLaunch);
        // The switch the exit turned off is not stored.
        QVERIFY(stored.networkProps.systemProxy);
    }
};

ORVANE_QTEST_MAIN(tst_application_system_proxy, ApplicationSystemProxyTest)
#include "tst_application_system_proxy.moc"
