// The whole start against the real TamskCore: start-up, the root's first frame, the controller's hand-over that
// starts the core and opens its mixed port, the timer armed after it, the run's settings saver, the update tick
// with the common operations, and the state manager's checks.

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "common/app_path.h"
#include "common/secret_store.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "database/database.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "../core/core_test_support.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace
{

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket.waitForConnected(2000);
}

} // namespace

class ApplicationCoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    StartedApplication started;
    quint16 mixedPort = 0;
    // The auto-disposed cells the test reads, kept as a page watching them would.
    std::vector<Subscription> watching;

    ProviderContainer &container() { return *started.container; }
    Application &root() { return *static_cast<Application *>(started.window.get()); }

private Q_SLOTS:
    void initTestCase()
    {
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        installSecretStore(std::make_shared<MemorySecretStore>());
        // The machine's own proxy setting stays out of this run.
        setProxyClient(nullptr);
        started = QCoro::waitFor(bootstrapApplication());
        QVERIFY(!started.failed);
        watching.push_back(container().listen(logsProvider, [](const FixedList<Log> &) {}));
        watching.push_back(container().listen(trafficsProvider, [](const FixedList<Traffic> &) {}));
        watching.push_back(container().listen(checkIpNumProvider, [](int) {}));
        watching.push_back(container().listen(localIpProvider, [](const std::optional<QString> &) {}));
        mixedPort = freeLoopbackPort();
        container().notifier(patchKelvoConfigProvider).update([this](const KelvoConfig &patch) {
            return patch.copyWith([this](KelvoConfig &p) { p.mixedPort = mixedPort; });
        });
    }

    void cleanupTestCase()
    {
        QCoro::waitFor(coreController().shutdown(true));
        appController().detach();
        watching.clear();
        started = StartedApplication();
        database().close();
    }

    void nothingIsArmedBeforeTheFirstFrame()
    {
        QVERIFY(!root().isAutoUpdateArmed());
        QVERIFY(!appController().isAttached());
    }

    void theFirstFrameHandsOverAndTheCoreListens()
    {
        root().show();
        QTRY_VERIFY_WITH_TIMEOUT(root().isAttachDone(), 30000);
        QVERIFY(coreController().isCompleted());
        QCOMPARE(container().read(coreStatusProvider), CoreStatus::connected);
        QVERIFY(container().read(initProvider));
        QVERIFY(root().isAutoUpdateArmed());
        QVERIFY(accepts(mixedPort));
        // The log goes to the log list from now on.
        QVERIFY(!container().read(logsProvider).isEmpty());
        QCOMPARE(container().read(logsProvider)[0].payload, QStringLiteral("[APP] controller attached"));
    }

    void aSettingsChangeIsSavedOnceAfterABurst()
    {
        for (const char *ua : {"first", "second"}) {
            container().notifier(patchKelvoConfigProvider).update([ua](const KelvoConfig &patch) {
                return patch.copyWith([ua](KelvoConfig &p) { p.globalUa = ua; });
            });
        }
        QCOMPARE(appController().ua(), QStringLiteral("second"));
        QVERIFY(started.saver->hasPendingSave());
        QTRY_VERIFY_WITH_TIMEOUT(!started.saver->hasPendingSave(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(appPath().sharedPreferencesPath()).contains("second"), 3000);
    }

    void theTickUpdatesRunTimeAndTrafficFromTheCore()
    {
        // The proxy was started by the hand-over: the tick runs.
        QTRY_VERIFY_WITH_TIMEOUT(container().read(trafficsProvider).size() >= 2, 5000);
        QVERIFY(container().read(isStartProvider));
        QVERIFY(container().read(runTimeProvider).value_or(-1) >= 0);
        // The state manager queued an exit-address check 600 ms after the proxy began to run.
        QTRY_VERIFY_WITH_TIMEOUT(container().read(checkIpNumProvider) >= 1, 3000);

        // A second start keeps the start time.
        const std::optional<QDateTime> startTime = globalState().startTime;
        QCoro::waitFor(globalState().handleStart({}));
        QCOMPARE(globalState().startTime, startTime);
    }

    void stoppingEndsTheTickAndTheListeners()
    {
        Subscription watching = container().listen(isStartProvider, [](bool) {});
        QCoro::waitFor(globalState().handleStop());
        QVERIFY(!globalState().updateTick().isArmed());
        appController().updateRunTime();
        QCOMPARE(container().read(isStartProvider), false);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(mixedPort), 3000);

        const int checksBefore = container().read(checkIpNumProvider);
        QCoro::waitFor(appController().startProxy());
        QVERIFY(accepts(mixedPort));
        QTRY_VERIFY_WITH_TIMEOUT(container().read(isStartProvider), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(container().read(checkIpNumProvider), checksBefore + 1, 3000);
    }

    void theDashboardPageRefreshesTheLocalAddress()
    {
        const int checksBefore = container().read(checkIpNumProvider);
        appController().toPage(PageLabel::logs);
        QCOMPARE(container().read(checkIpNumProvider), checksBefore);
        appController().toPage(PageLabel::dashboard);
        QCOMPARE(container().read(checkIpNumProvider), checksBefore + 1);
        QCOMPARE(container().read(localIpProvider), std::optional<QString>());
        QTRY_VERIFY_WITH_TIMEOUT(container().read(localIpProvider).has_value(), 3000);
    }

    void connectivityChangesQueueChecksUnlessAVpnCameOrWent()
    {
        const int before = container().read(checkIpNumProvider);
        const QList<QStringList> changes{{"wifi"}, {"wifi", "ethernet"}, {"wifi", "vpn"}, {"wifi", "vpn"}, {"wifi"}};
        const QList<int> queued{1, 1, 0, 1, 0};
        for (qsizetype index = 0; index < changes.size(); ++index) {
            const int was = container().read(checkIpNumProvider);
            root().handleConnectivityChange(changes[index]);
            QCOMPARE(container().read(checkIpNumProvider) - was, queued[index]);
        }
        QCOMPARE(container().read(checkIpNumProvider), before + 3);
    }

    void aLocaleSettingTakesEffect_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("english") << "en" << "en";
        QTest::newRow("japanese") << "ja_JP" << "ja_JP";
        QTest::newRow("unreadable") << "a_b_c_d" << "zh_CN";
    }

    void aLocaleSettingTakesEffect()
    {
        QFETCH(QString, setting);
        QFETCH(QString, loaded);
        container().notifier(appSettingProvider).update([setting](const AppSettingProps &props) {
            return props.copyWith([setting](AppSettingProps &p) { p.locale = setting; });
        });
        QCOMPARE(AppLocalizations::localeName(), loaded);
    }

    void aFailedHandOverArmsNothing()
    {
        QCoro::waitFor(coreController().shutdown(true));
        QTemporaryDir noCore;
        appPath().setExecutableDirOverride(noCore.path());
        QStringList reported;
        setUncaughtErrorSink([&](std::exception_ptr error) { reported.append(errorText(error)); });
        Application second(container());
        QSignalSpy finished(&second, &Application::attachFinished);
        second.show();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY(!second.isAutoUpdateArmed());
        QCOMPARE(reported.size(), 1);
        setUncaughtErrorSink({});
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
    }

    void modesCycle()
    {
        const auto mode = [this] { return container().read(patchKelvoConfigProvider).mode; };
        QCOMPARE(mode(), Mode::rule);
        appController().updateMode();
        QCOMPARE(mode(), Mode::global);
        appController().updateMode();
        QCOMPARE(mode(), Mode::direct);
        appController().updateMode();
        QCOMPARE(mode(), Mode::rule);
    }
};

QTEST_MAIN(ApplicationCoreTest)
#include "tst_application_core.moc"
