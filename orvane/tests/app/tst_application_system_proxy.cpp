// The system proxy through a whole run against the real TamskCore, over a recorded operating-system setting:
// the running proxy with the switch on points the system at the core's mixed port, a crash of the core stops the
// proxy and gives the user's own setting back, and the exit writes the last settings change, tears the core link
// down and ends with code 0.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "common/app_path.h"
#include "common/preferences.h"
#include "common/preferences_store.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

const Json usersOwnSetting = RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {});

} // namespace

class ApplicationSystemProxyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    StartedApplication started;
    quint16 mixedPort = 0;
    std::shared_ptr<RecordedProxySetting> system = std::make_shared<RecordedProxySetting>();
    QList<int> exits;

    ProviderContainer &container()
    {
        return *started.container;
    }
    Application &root()
    {
        return *static_cast<Application *>(started.window.get());
    }
    QString journalPath() const
    {
        return home.filePath(QStringLiteral("system_proxy_journal.json"));
    }
    bool systemHoldsUsersOwn() const
    {
        return system->setting == usersOwnSetting;
    }
    bool systemPointsAtCore() const
    {
        return system->setting.value("mode", "") == "manual" &&
               system->setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(mixedPort).toStdString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        system->setting = usersOwnSetting;
        SystemProxyStores stores;
        stores.push_back(std::make_unique<RecordingProxyStore>(QStringLiteral("desktop"), system));
        setProxyClient(std::make_unique<SystemProxyChannel>(std::move(stores), journalPath()));
        systemControllerExt().services().exitProcess = [this](int code) { exits << code; };
        systemControllerExt().services().forceExitProcess = [](int) { QFAIL("the exit was cut off"); };

        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
        mixedPort = test_ports::freeLoopbackPort();
        container().notifier(patchKelvoConfigProvider).update([this](const KelvoConfig &patch) {
            return patch.copyWith([this](KelvoConfig &p) { p.mixedPort = mixedPort; });
        });
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(coreController().shutdown(true));
        appController().detach();
        started = StartedApplication();
        database().close();
    }

    void theRunningProxyWithTheSwitchOnPointsTheSystem()
    {
        // Until the proxy runs nothing is pointed, whatever the stored switch says.
        QVERIFY(container().read(networkSettingProvider).systemProxy);
        QVERIFY(systemHoldsUsersOwn());
        root().show();
        QTRY_VERIFY_WITH_TIMEOUT(root().isAttachDone(), 30000);
        // The application comes up with the proxy stopped and the switch off; the power button turns both on.
        QVERIFY(!systemPointsAtCore());
        container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtCore(), 5000);
        QVERIFY(QFile::exists(journalPath()));
    }

    void aCrashOfTheCoreStopsTheProxyAndGivesTheSettingBack()
    {
        Subscription running = container().listen(isStartProvider, [](bool) {});
        QVERIFY(container().read(isStartProvider));
        // The core ends at once, as it would on a fatal error.
        QCoro::waitFor(coreController().crash());
        QTRY_VERIFY_WITH_TIMEOUT(!container().read(isStartProvider), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(systemHoldsUsersOwn(), 5000);
        QVERIFY(!QFile::exists(journalPath()));
        // The switch stays on: the next start of the proxy points the system again.
        QVERIFY(container().read(networkSettingProvider).systemProxy);
    }

    void theExitWritesTheLastChangeTearsDownAndEndsWithZero()
    {
        // A change made just before the exit, still waiting for its save.
        const bool autoLaunch = container().read(appSettingProvider).autoLaunch;
        systemControllerExt().updateAutoLaunch();
        QVERIFY(started.saver->hasPendingSave());

        QCoro::waitFor(systemControllerExt().handleExit());

        QCOMPARE(exits, QList<int>{0});
        QVERIFY(systemHoldsUsersOwn());
        QVERIFY(!coreController().isCompleted());
        QVERIFY(!started.saver->hasPendingSave());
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
