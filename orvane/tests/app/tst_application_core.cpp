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
#include "core/core_controller.h"
#include "desktop/main_window.h"
#include "desktop/tray.h"
#include "desktop/window_header.h"
#include "l10n/app_localizations.h"
#include "manager/application.h"
#include "manager/controller_seams.h"
#include "manager/desktop_managers.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/group_providers.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"
#include "support/test_registry.h"

#include <QNetworkProxyFactory>
#include <QStackedWidget>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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
    std::unique_ptr<RealRootFixture> app;
    // Network checks the state manager started; the probes answer at once and never leave the machine.
    int networkChecks = 0;
    // Whether the address probe answers.
    bool answerIp = true;
    quint16 mixedPort = 0;

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        // The machine's own proxy setting stays out of this run.
        setProxyClient(nullptr);
        QVERIFY(app->start());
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
        // The auto-disposed cells the test reads.
        app->watch(logsProvider);
        app->watch(trafficsProvider);
        app->watch(checkIpNumProvider);
        app->watch(localIpProvider);
        mixedPort = app->useFreeMixedPort();
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void nothingIsArmedBeforeTheFirstFrame()
    {
        QVERIFY(!app->root().isAutoUpdateArmed());
        QVERIFY(!appController().isAttached());
        QVERIFY(!app->root().areDesktopServicesStarted());
    }

    void theFirstFrameHandsOverWithTheProxyStopped()
    {
        app->container().notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &p) { p.systemProxy = true; });
        });
        app->root().show();
        QTRY_VERIFY_WITH_TIMEOUT(app->root().isAttachDone(), 30000);
        QVERIFY(app->root().areDesktopServicesStarted());
        QVERIFY(appController().isAttached());
        QVERIFY(coreController().isCompleted());
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(app->container().read(coreUnavailableProvider), false);
        QVERIFY(app->container().read(initProvider));
        QVERIFY(app->container().read(appSettingProvider).disclaimerAccepted);
        QVERIFY(app->root().isAutoUpdateArmed());
        // The application comes up with the proxy stopped and the system-proxy switch off.
        QVERIFY(!app->container().read(isStartProvider));
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(!accepts(mixedPort));
        // The log goes to the log list from now on; the chain's own lines were dropped.
        QVERIFY(!app->container().read(logsProvider).isEmpty());
        QCOMPARE(app->container().read(logsProvider)[0].payload, QStringLiteral("[APP] controller attached"));
        QCoro::waitFor(appController().waitUntilAttached());
    }

    void thePowerButtonStartsTheProxy()
    {
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), stepBoundMs);
        // The configuration follows through the debounced apply step.
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), stepBoundMs);
    }

    void aSettingsChangeIsSavedOnceAfterABurst()
    {
        for (const char *ua : {"first", "second"}) {
            app->container().notifier(patchKelvoConfigProvider).update([ua](const KelvoConfig &patch) {
                return patch.copyWith([ua](KelvoConfig &p) { p.globalUa = ua; });
            });
        }
        QCOMPARE(appController().ua(), QStringLiteral("second"));
        QVERIFY(app->started().saver->hasPendingSave());
        QTRY_VERIFY_WITH_TIMEOUT(!app->started().saver->hasPendingSave(), stepBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(appPath().sharedPreferencesPath()).contains("second"), stepBoundMs);
    }

    void theRootWrapsTheNavigatorInTheDesktopManagers()
    {
        QWidget *element = app->root().navigator()->parentWidget();
        QVERIFY(dynamic_cast<WindowHeaderContainer *>(element));
        QStringList managers;
        for (element = element->parentWidget(); element != app->root().centralWidget();
             element = element->parentWidget())
            managers.prepend(element->objectName());
        QCOMPARE(managers, (QStringList{"windowManager", "trayManager", "hotKeysManager", "proxyManager",
                                        "appStateManager", "coreManager", "connectivityManager"}));
        // The borderless main window with its minimum size and the default size of empty settings.
        QVERIFY(app->root().windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(app->root().minimumSize(), MainWindow::minimumSize);
        QCOMPARE(app->root().size(), QSize(1050, 720));
    }

    void closingTheWindowAsksTheControllerAndKeepsItOpen()
    {
        int requests = 0;
        const auto plain = controllerSeams().handleBackOrExit;
        controllerSeams().handleBackOrExit = [&requests]() -> QCoro::Task<void> {
            ++requests;
            co_return;
        };
        app->root().close();
        QCOMPARE(requests, 1);
        QVERIFY(app->root().isVisible());
        controllerSeams().handleBackOrExit = plain;
    }

    void theTrayFollowsTheTrayStateAndActsThroughTheController()
    {
        auto *trayManager = dynamic_cast<TrayManager *>(app->root().findChild<QWidget *>("trayManager"));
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
        QCOMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::direct);
        QVERIFY(item(TrayAction::modeDirect).checked);
        QVERIFY(!item(TrayAction::modeRule).checked);
        tray.choose(item(TrayAction::modeRule).id);
        QCOMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::rule);
    }

    void theCheckTriggerRunsANetworkCheckOnceStartedUp()
    {
        // The start-up finishing was one change of the trigger.
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= 1, stepBoundMs);
        const int before = networkChecks;
        appController().addCheckIp();
        // At least: a debounced step of an earlier test may queue a check of its own meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= before + 1, stepBoundMs);
        QCOMPARE(app->container().read(networkDetectionProvider).ipInfo->ip, QStringLiteral("127.0.0.1"));
    }

    void outgoingHttpFollowsTheRunningProxy()
    {
        const auto proxyFor = [](const QString &url) {
            return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url))).constFirst();
        };
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), stepBoundMs);
        const QNetworkProxy routed = proxyFor(QStringLiteral("http://example.com/"));
        QCOMPARE(routed.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(routed.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(routed.port(), mixedPort);
        QCOMPARE(proxyFor(QStringLiteral("http://127.0.0.1:9/")).type(), QNetworkProxy::NoProxy);
    }

    void theTickUpdatesRunTimeAndTrafficFromTheCore()
    {
        // The proxy was started by the power button: the tick runs.
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(trafficsProvider).size() >= 2, stepBoundMs);
        QVERIFY(app->container().read(isStartProvider));
        QVERIFY(app->container().read(runTimeProvider).value_or(-1) >= 0);
        // The state manager queued an exit-address check 600 ms after the proxy began to run.
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(checkIpNumProvider) >= 1, stepBoundMs);

        // A second start keeps the start time.
        const std::optional<QDateTime> startTime = globalState().startTime;
        QCoro::waitFor(globalState().handleStart({}));
        QCOMPARE(globalState().startTime, startTime);
    }

    void stoppingEndsTheTickAndTheListeners()
    {
        Subscription watching = app->container().listen(isStartProvider, [](bool) {});
        int checksBefore = app->container().read(checkIpNumProvider);
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        QVERIFY(!globalState().updateTick().isArmed());
        QCOMPARE(app->container().read(isStartProvider), false);
        QCOMPARE(app->container().read(trafficsProvider).size(), 0);
        QCOMPARE(app->container().read(totalTrafficProvider), (Traffic{.up = 0, .down = 0}));
        // The state manager hands the queued check to network detection at once (see the network-check test). The
        // counts are lower bounds: a debounced step of an earlier test or a change of the machine's network may queue
        // one more while the test waits.
        QVERIFY(app->container().read(checkIpNumProvider) >= checksBefore + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(mixedPort), stepBoundMs);
        // Stopping a stopped proxy does no harm.
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        QCOMPARE(app->container().read(isStartProvider), false);

        checksBefore = app->container().read(checkIpNumProvider);
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QVERIFY(accepts(mixedPort));
        // One check at the start (foreground).
        QVERIFY(app->container().read(checkIpNumProvider) >= checksBefore + 1);
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), stepBoundMs);
        // One 600 ms after the proxy began to run, one after the debounced apply has loaded the configuration and one
        // after the live settings that follow it: the step ends when both debounces have run.
        const auto stepDone = [this, checksBefore] {
            return !debouncer().isPending(FunctionTag::applyProfile) &&
                   !debouncer().isPending(FunctionTag::updateConfig) &&
                   app->container().read(checkIpNumProvider) >= checksBefore + 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stepDone(), 10000);
    }

    void theDashboardPageRefreshesTheLocalAddress()
    {
        const int checksBefore = app->container().read(checkIpNumProvider);
        appController().toPage(PageLabel::logs);
        QCOMPARE(app->container().read(checkIpNumProvider), checksBefore);
        appController().toPage(PageLabel::dashboard);
        QCOMPARE(app->container().read(checkIpNumProvider), checksBefore + 1);
        QCOMPARE(app->container().read(localIpProvider), std::optional<QString>());
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(localIpProvider).has_value(), stepBoundMs);
    }

    void theLinesRefreshWhenTheyComeIntoViewOrTheirSortChanges()
    {
        const auto refreshes = [this] {
            const std::vector<Log> logs = app->container().read(logsProvider).list();
            return std::count_if(logs.cbegin(), logs.cend(),
                                 [](const Log &log) { return log.payload == QStringLiteral("[APP] updateGroups"); });
        };
        auto before = refreshes();
        appController().toPage(PageLabel::logs);
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), before + 1, stepBoundMs);
        before = refreshes();
        app->container().notifier(proxiesStyleSettingProvider).update([](const ProxiesStyleProps &props) {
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
        app->watch(networkDetectionProvider);
        const auto detection = [this] { return app->container().read(networkDetectionProvider); };
        const auto settled = [&detection] {
            const NetworkDetectionState state = detection();
            return !state.isCheckingLine && !state.isCheckingIpInfo;
        };
        answerIp = false;
        const int probesBefore = networkChecks;
        appController().addCheckIp(true);
        QTRY_VERIFY_WITH_TIMEOUT(networkChecks >= probesBefore + NetworkDetection::addressAttempts && settled(), 10000);
        QVERIFY(!detection().ipInfo);
        int checks = app->container().read(checkIpNumProvider);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(app->container().read(checkIpNumProvider), checks + 1);

        answerIp = true;
        QTRY_VERIFY_WITH_TIMEOUT(detection().ipInfo && settled(), 10000);
        checks = app->container().read(checkIpNumProvider);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCoreApplication::processEvents();
        QCOMPARE(app->container().read(checkIpNumProvider), checks);
    }

    void connectivityChangesQueueChecksUnlessAVpnCameOrWent()
    {
        const int before = app->container().read(checkIpNumProvider);
        const QList<QStringList> changes{{"wifi"}, {"wifi", "ethernet"}, {"wifi", "vpn"}, {"wifi", "vpn"}, {"wifi"}};
        const QList<int> queued{1, 1, 0, 1, 0};
        for (qsizetype index = 0; index < changes.size(); ++index) {
            const int was = app->container().read(checkIpNumProvider);
            app->root().handleConnectivityChange(changes[index]);
            QCOMPARE(app->container().read(checkIpNumProvider) - was, queued[index]);
        }
        QCOMPARE(app->container().read(checkIpNumProvider), before + 3);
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
        app->container().notifier(appSettingProvider).update([setting](const AppSettingProps &props) {
            return props.copyWith([setting](AppSettingProps &p) { p.locale = setting; });
        });
        QCOMPARE(AppLocalizations::localeName(), loaded);
    }

    void aFailedHandOverArmsNothing()
    {
        // The controller is attached once per run: a second hand-over fails and arms nothing.
        QStringList reported;
        setUncaughtErrorSink([&](std::exception_ptr error) { reported.append(errorText(error)); });
        Application second(app->container());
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
        const auto mode = [this] { return app->container().read(patchKelvoConfigProvider).mode; };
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
