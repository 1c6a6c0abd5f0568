// The whole start against the real TamskCore: start-up, the root's first frame, the controller's hand-over that
// starts the core with the proxy stopped, the timer armed after it, the run's settings saver, the proxy switched
// on and off with the update tick and the common operations, the state manager's checks, and the desktop managers,
// routing and network check the start-up wires in.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "common/app_path.h"
#include "common/debouncer.h"
#include "common/error_text.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "desktop/main_window.h"
#include "desktop/tray.h"
#include "desktop/window_header.h"
#include "desktop_environment.h"
#include "l10n/app_localizations.h"
#include "manager/application.h"
#include "manager/controller_seams.h"
#include "manager/desktop_managers.h"
#include "manager/start_up.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/group_providers.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QNetworkProxyFactory>
#include <QStackedWidget>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How long a step may take to show its effect: an upper bound only, so a loaded machine changes nothing but the
// wall time (the real core starts, loads and answers within it).
constexpr int stepBoundMs = 20000;

} // namespace

class ApplicationCoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir desktop;
    StartedApplication started;
    // Network checks the state manager started; the probes answer at once and never leave the machine.
    int networkChecks = 0;
    // Whether the address probe answers.
    bool answerIp = true;
    quint16 mixedPort = 0;
    // The auto-disposed cells the test reads, kept as a page watching them would.
    std::vector<Subscription> watching;

    ProviderContainer &container()
    {
        return *started.container;
    }
    Application &root()
    {
        return *static_cast<Application *>(started.window.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        appPath().setHomeDirOverride(home.path());
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        // The machine's own proxy setting stays out of this run.
        setProxyClient(nullptr);
        isolateDesktopEnvironment(desktop.path());
        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
        NetworkDetectionEnvironment detection = NetworkDetection::applicationEnvironment();
        detection.checkConnectivity = [](CancelTokenPtr, QString) -> QCoro::Task<Result<bool>> {
            co_return Result<bool>::success(true);
        };
        detection.checkIp = [this](CancelTokenPtr) -> QCoro::Task<Result<IpInfo>> {
            ++networkChecks;
            if (!answerIp)
                co_return Result<IpInfo>::error(QStringLiteral("no answer"));
            co_return Result<IpInfo>::success(IpInfo{QStringLiteral("127.0.0.1"), QStringLiteral("ZZ")});
        };
        NetworkDetection::setEnvironment(detection);
        watching.push_back(container().listen(logsProvider, [](const FixedList<Log> &) {}));
        watching.push_back(container().listen(trafficsProvider, [](const FixedList<Traffic> &) {}));
        watching.push_back(container().listen(checkIpNumProvider, [](int) {}));
        watching.push_back(container().listen(localIpProvider, [](const std::optional<QString> &) {}));
        mixedPort = test_ports::freeLoopbackPort();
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
        QVERIFY(!root().areDesktopServicesStarted());
    }

    void theFirstFrameHandsOverWithTheProxyStopped()
    {
        container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        root().show();
        QTRY_VERIFY_WITH_TIMEOUT(root().isAttachDone(), 30000);
        QVERIFY(root().areDesktopServicesStarted());
        QVERIFY(appController().isAttached());
        QVERIFY(coreController().isCompleted());
        QCOMPARE(container().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(container().read(coreUnavailableProvider), false);
        QVERIFY(container().read(initProvider));
        QVERIFY(container().read(appSettingProvider).disclaimerAccepted);
        QVERIFY(root().isAutoUpdateArmed());
        // The application comes up with the proxy stopped and the system-proxy switch off.
        QVERIFY(!container().read(isStartProvider));
        QVERIFY(!container().read(networkSettingProvider).systemProxy);
        QVERIFY(!accepts(mixedPort));
        // The log goes to the log list from now on; the chain's own lines were dropped.
        QVERIFY(!container().read(logsProvider).isEmpty());
        QCOMPARE(container().read(logsProvider)[0].payload, QStringLiteral("[APP] controller attached"));
        QCoro::waitFor(appController().waitUntilAttached());
    }

    void thePowerButtonStartsTheProxy()
    {
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(container().read(isStartProvider), stepBoundMs);
        // The configuration follows through the debounced apply step.
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), stepBoundMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(!started.saver->hasPendingSave(), stepBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(appPath().sharedPreferencesPath()).contains("second"), stepBoundMs);
    }

    void theRootWrapsTheNavigatorInTheDesktopManagers()
    {
        QWidget *element = root().navigator()->parentWidget();
        QVERIFY(dynamic_cast<WindowHeaderContainer *>(element));
        QStringList managers;
        for (element = element->parentWidget(); element != root().centralWidget(); element = element->parentWidget())
            managers.prepend(element->objectName());
        QCOMPARE(managers, (QStringList{"windowManager", "trayManager", "hotKeysManager", "proxyManager",
                                        "appStateManager", "coreManager", "connectivityManager"}));
        // The borderless main window with its minimum size and the default size of empty settings.
        QVERIFY(root().windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(root().minimumSize(), MainWindow::minimumSize);
        QCOMPARE(root().size(), QSize(1050, 720));
    }

    void closingTheWindowAsksTheControllerAndKeepsItOpen()
    {
        int requests = 0;
        const auto plain = controllerSeams().handleBackOrExit;
        controllerSeams().handleBackOrExit = [&requests]() -> QCoro::Task<void> {
            ++requests;
            co_return;
        };
        root().close();
        QCOMPARE(requests, 1);
        QVERIFY(root().isVisible());
        controllerSeams().handleBackOrExit = plain;
    }

    void theTrayFollowsTheTrayStateAndActsThroughTheController()
    {
        auto *trayManager = dynamic_cast<TrayManager *>(root().findChild<QWidget *>("trayManager"));
        QVERIFY(trayManager);
        Tray &tray = trayManager->tray();
        const auto item = [&tray](TrayAction action) {
            for (const TrayMenuItem &entry : tray.items()) {
                if (entry.action == action)
                    return entry;
            }
            return TrayMenuItem{};
        };
        QVERIFY(item(TrayAction::modeRule).checked);
        tray.choose(item(TrayAction::modeDirect).id);
        QCOMPARE(container().read(patchKelvoConfigProvider).mode, Mode::direct);
        QVERIFY(item(TrayAction::modeDirect).checked);
        QVERIFY(!item(TrayAction::modeRule).checked);
        tray.choose(item(TrayAction::modeRule).id);
        QCOMPARE(container().read(patchKelvoConfigProvider).mode, Mode::rule);
    }

    void theCheckTriggerRunsANetworkCheckOnceStartedUp()
    {
        // The start-up finishing was one change of the trigger.
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= 1, stepBoundMs);
        const int before = networkChecks;
        appController().addCheckIp();
        // At least: a debounced step of an earlier test may queue a check of its own meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= before + 1, stepBoundMs);
        QCOMPARE(container().read(networkDetectionProvider).ipInfo->ip, QStringLiteral("127.0.0.1"));
    }

    void outgoingHttpFollowsTheRunningProxy()
    {
        const auto proxyFor = [](const QString &url) {
            return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url))).constFirst();
        };
        QTRY_VERIFY_WITH_TIMEOUT(container().read(isStartProvider), stepBoundMs);
        const QNetworkProxy routed = proxyFor(QStringLiteral("http://example.com/"));
        QCOMPARE(routed.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(routed.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(routed.port(), mixedPort);
        QCOMPARE(proxyFor(QStringLiteral("http://127.0.0.1:9/")).type(), QNetworkProxy::NoProxy);
    }

    void theTickUpdatesRunTimeAndTrafficFromTheCore()
    {
        // The proxy was started by the power button: the tick runs.
        QTRY_VERIFY_WITH_TIMEOUT(container().read(trafficsProvider).size() >= 2, stepBoundMs);
        QVERIFY(container().read(isStartProvider));
        QVERIFY(container().read(runTimeProvider).value_or(-1) >= 0);
        // The state manager queued an exit-address check 600 ms after the proxy began to run.
        QTRY_VERIFY_WITH_TIMEOUT(container().read(checkIpNumProvider) >= 1, stepBoundMs);

        // A second start keeps the start time.
        const std::optional<QDateTime> startTime = globalState().startTime;
        QCoro::waitFor(globalState().handleStart({}));
        QCOMPARE(globalState().startTime, startTime);
    }

    void stoppingEndsTheTickAndTheListeners()
    {
        Subscription watching = container().listen(isStartProvider, [](bool) {});
        int checksBefore = container().read(checkIpNumProvider);
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        QVERIFY(!globalState().updateTick().isArmed());
        QCOMPARE(container().read(isStartProvider), false);
        QCOMPARE(container().read(trafficsProvider).size(), 0);
        QCOMPARE(container().read(totalTrafficProvider), (Traffic{.up = 0, .down = 0}));
        // The state manager hands the queued check to network detection at once (see the network-check test). The
        // counts are lower bounds: a debounced step of an earlier test or a change of the machine's network may queue
        // one more while the test waits.
        QVERIFY(container().read(checkIpNumProvider) >= checksBefore + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(mixedPort), stepBoundMs);
        // Stopping a stopped proxy does no harm.
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        QCOMPARE(container().read(isStartProvider), false);

        checksBefore = container().read(checkIpNumProvider);
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QVERIFY(accepts(mixedPort));
        // One check at the start (foreground).
        QVERIFY(container().read(checkIpNumProvider) >= checksBefore + 1);
        QTRY_VERIFY_WITH_TIMEOUT(container().read(isStartProvider), stepBoundMs);
        // One 600 ms after the proxy began to run, one after the debounced apply has loaded the configuration and one
        // after the live settings that follow it: the step ends when both debounces have run.
        const auto stepDone = [this, checksBefore] {
            return !debouncer().isPending(FunctionTag::applyProfile) &&
                   !debouncer().isPending(FunctionTag::updateConfig) &&
                   container().read(checkIpNumProvider) >= checksBefore + 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stepDone(), 10000);
    }

    void theDashboardPageRefreshesTheLocalAddress()
    {
        const int checksBefore = container().read(checkIpNumProvider);
        appController().toPage(PageLabel::logs);
        QCOMPARE(container().read(checkIpNumProvider), checksBefore);
        appController().toPage(PageLabel::dashboard);
        QCOMPARE(container().read(checkIpNumProvider), checksBefore + 1);
        QCOMPARE(container().read(localIpProvider), std::optional<QString>());
        QTRY_VERIFY_WITH_TIMEOUT(container().read(localIpProvider).has_value(), stepBoundMs);
    }

    void theLinesRefreshWhenTheyComeIntoViewOrTheirSortChanges()
    {
        const auto refreshes = [this] {
            const std::vector<Log> logs = container().read(logsProvider).list();
            return std::count_if(logs.cbegin(), logs.cend(),
                                 [](const Log &log) { return log.payload == QStringLiteral("[APP] updateGroups"); });
        };
        auto before = refreshes();
        appController().toPage(PageLabel::logs);
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), before + 1, stepBoundMs);
        before = refreshes();
        container().notifier(proxiesStyleSettingProvider).update([](const ProxiesStyleProps &props) {
            return props.copyWith([](ProxiesStyleProps &p) { p.sortType = ProxiesSortType::delay; });
        });
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), before + 1, stepBoundMs);
        before = refreshes();
        ProxiesControllerExt::addSortNum();
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), before + 1, stepBoundMs);
        before = refreshes();
        appController().toPage(PageLabel::dashboard);
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), before + 1, stepBoundMs);
    }

    void returningToTheForegroundRetriesACheckThatLeftNoAnswer()
    {
        watching.push_back(container().listen(networkDetectionProvider, [](const NetworkDetectionState &) {}));
        const auto detection = [this] { return container().read(networkDetectionProvider); };
        const auto settled = [&detection] {
            const NetworkDetectionState state = detection();
            return !state.isCheckingLine && !state.isCheckingIpInfo;
        };
        answerIp = false;
        const int probesBefore = networkChecks;
        appController().addCheckIp(true);
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= probesBefore + NetworkDetection::addressAttempts && settled(), 10000);
        QVERIFY(!detection().ipInfo);
        int checks = container().read(checkIpNumProvider);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(container().read(checkIpNumProvider), checks + 1);

        answerIp = true;
        QTRY_VERIFY_WITH_TIMEOUT(detection().ipInfo && settled(), 10000);
        checks = container().read(checkIpNumProvider);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCoreApplication::processEvents();
        QCOMPARE(container().read(checkIpNumProvider), checks);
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
        QTest::newRow("english") << "en"
                                 << "en";
        QTest::newRow("japanese") << "ja_JP"
                                  << "ja_JP";
        QTest::newRow("unreadable") << "a_b_c_d"
                                    << "zh_CN";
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
        // The controller is attached once per run: a second hand-over fails and arms nothing.
        QStringList reported;
        setUncaughtErrorSink([&](std::exception_ptr error) { reported.append(errorText(error)); });
        Application second(container());
        QSignalSpy finished(&second, &Application::attachFinished);
        second.show();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY(!second.isAutoUpdateArmed());
        QCOMPARE(reported, QStringList{"the controller is attached once"});
        setUncaughtErrorSink({});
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

ORVANE_QTEST_MAIN(tst_application_core, ApplicationCoreTest)
#include "tst_application_core.moc"
