// The controller's core lifecycle against the real TamskCore: the start-up chain, the proxy switched on and off
// with the operating system's proxy following (a recorded system setting), restarts (one at a time, and a hundred
// in a row), a core killed while it runs, a core killed or stopped while it loads a large profile, a core that
// cannot be started, and the core manager's events.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/groups_refresh.h"
#include "common/app_path.h"
#include "common/debouncer.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "l10n/app_localizations.h"
#include "manager/window_feedback.h"
#include "platform/proxy_state_sync.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "providers/app_state_providers.h"
#include "providers/loading_provider.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/user_facing_error.h"
#include "support/captured_standard_error.h"
#include "support/large_profile.h"
#include "support/posted_events_run.h"
#include "support/real_root_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"
#include "widgets/status_manager.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

CoreEvent coreEvent(CoreEventType type, Json data)
{
    return CoreEvent{.type = type, .data = std::move(data)};
}

// A round trip on the core link: the core has handled every request sent before it, and its answer comes after
// every line it wrote before.
void coreAnswered()
{
    QCoro::waitFor(coreController().isInit());
}

// The status manager of the window's feedback surface, if any.
StatusManager *windowNotices()
{
    WindowFeedback *feedback = WindowFeedback::installed();
    return feedback ? feedback->notices() : nullptr;
}

// The text of the notice on screen, empty when none is shown.
QString currentNotice()
{
    StatusManager *notices = windowNotices();
    if (!notices || !notices->queue().shown())
        return {};
    return notices->queue().shown()->text;
}
} // namespace

class CoreLifecycleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealRootFixture> app;
    quint16 mixedPort = 0;
    std::shared_ptr<platform::RecordedProxySetting> system = std::make_shared<platform::RecordedProxySetting>();
    std::unique_ptr<platform::SystemProxyChannel> channel;
    std::unique_ptr<platform::ProxyStateSync> sync;

    void setSystemProxySwitch(bool on)
    {
        app->container().notifier(networkSettingProvider).update([on](const NetworkProps &props) {
            return props.copyWith([on](NetworkProps &p) { p.systemProxy = on; });
        });
    }

    bool systemPointsAtTheCore() const
    {
        return system->setting.value("mode", "") == "manual" &&
               system->setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(mixedPort).toStdString();
    }

    void setOpenLogs(bool on)
    {
        app->container().notifier(appSettingProvider).update([on](const AppSettingProps &props) {
            return props.copyWith([on](AppSettingProps &p) { p.openLogs = on; });
        });
    }

    void startProxy()
    {
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        QVERIFY(app->start());
        // The operating system's proxy follows the proxy-state cells, as the system-proxy manager wires it.
        platform::SystemProxyStores stores;
        stores.push_back(std::make_unique<platform::RecordingProxyStore>(QStringLiteral("desktop"), system));
        channel = std::make_unique<platform::SystemProxyChannel>(std::move(stores), app->homeFile("journal.json"));
        sync = std::make_unique<platform::ProxyStateSync>(*channel);
        app->watch(
            proxyStateProvider, [this](const ProxyState &state) { sync->update(state); }, FireImmediately::yes);
        app->watch(logsProvider);
        app->watch(trafficsProvider);
        app->watch(checkIpNumProvider);
        app->watch(realTunEnableProvider);
        app->watch(delayDataSourceProvider);
        app->watch(requestsProvider);
        mixedPort = app->useFreeMixedPort();
    }

    void cleanupTestCase()
    {
        app.reset();
        sync.reset();
        channel.reset();
    }

    void theStartUpChainReachesARunningCore()
    {
        setSystemProxySwitch(true);
        app->root().show();
        QCoro::waitFor(appController().waitUntilAttached());
        QVERIFY(appController().isAttached());
        QVERIFY(app->root().isAttachDone());
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(app->container().read(coreUnavailableProvider), false);
        QVERIFY(app->container().read(initProvider));
        QVERIFY(coreController().isCompleted());
        // Up with the proxy stopped and the switch off; the system's proxy is not ours.
        QVERIFY(!app->container().read(isStartProvider));
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(!systemPointsAtTheCore());
        // Waiting once attached returns at once.
        QCoro::waitFor(appController().waitUntilAttached());
    }

    void powerOnAndOffMovesTheSystemProxy()
    {
        setSystemProxySwitch(true);
        startProxy();
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtTheCore(), 20000);
        QVERIFY(globalState().updateTick().isArmed() || globalState().updateTick().isPassRunning());

        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        QCOMPARE(app->container().read(isStartProvider), false);
        QTRY_VERIFY_WITH_TIMEOUT(system->setting == (Json{{"mode", "none"}}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(mixedPort), 20000);
        // The core stays connected while the proxy is off.
        QVERIFY(coreController().isCompleted());
    }

    void aConnectTakesAtLeastItsFloor()
    {
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(CoreControllerExt::connectCore(false));
        QVERIFY(clock.elapsed() >= CoreControllerExt::minimumConnectDuration.count());
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
    }

    void restartsAskedWhileOneRunsShareIt()
    {
        QSignalSpy attached(&coreService(), &CoreService::attached);
        std::vector<QCoro::Task<TaskOutcome<void>>> callers;
        for (int i = 0; i < 3; ++i)
            callers.push_back(captureOutcome(CoreControllerExt::restartCore(false)));
        QVERIFY(CoreControllerExt::isRestarting());
        for (QCoro::Task<TaskOutcome<void>> &caller : callers) {
            const TaskOutcome<void> restarted = QCoro::waitFor(std::move(caller));
            QVERIFY2(restarted.ok(), qPrintable(restarted.errorText()));
        }
        QVERIFY(!CoreControllerExt::isRestarting());
        QCOMPARE(attached.size(), 1);
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 1, 20000);
    }

    void aStartFromTheTrayRestartsADisconnectedCore()
    {
        QCoro::waitFor(coreController().shutdown(true));
        QVERIFY(!coreController().isCompleted());
        QVERIFY(QCoro::waitFor(CoreControllerExt::tryStartCore()));
        QVERIFY(coreController().isCompleted());
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), 20000);
        QVERIFY(!QCoro::waitFor(CoreControllerExt::tryStartCore()));
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
    }

    void aKilledCoreIsACrash()
    {
        setSystemProxySwitch(true);
        startProxy();
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtTheCore(), 20000);
        // A core ended by an earlier test may take a moment to go once killed.
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 1, 20000);
        const QList<qint64> cores = coreProcessIds();
        QCOMPARE(cores.size(), 1);

        ::kill(pid_t(cores[0]), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(coreStatusProvider), CoreStatus::disconnected, 20000);
        // The proxy no longer runs, so the system's proxy is given back, and the switch shows it off.
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(isStartProvider), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(system->setting == (Json{{"mode", "none"}}), 20000);
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(!globalState().updateTick().isArmed());
        QVERIFY(!coreController().isCompleted());
        QTRY_COMPARE_WITH_TIMEOUT(coreService().pendingRequestCount(), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 0, 20000);

        // Switching the proxy on again brings the core back.
        setSystemProxySwitch(true);
        startProxy();
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtTheCore(), 20000);
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        setSystemProxySwitch(false);
    }

    // A core killed or stopped while it loads a profile of ten thousand lines, one the user picked while the proxy
    // runs or the one a start brings up with a new core. Either way the application finds out within seconds, says
    // so, and turns the proxy off, the operating system's proxy given back, instead of showing a connection in the
    // making with nothing behind it.
    void aCoreLostWhileItLoadsALargeProfileIsNoticed_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("loadedByAStart");
        QTest::newRow("killed, a profile picked") << SIGKILL << false;
        QTest::newRow("stopped, a profile picked") << SIGSTOP << false;
        QTest::newRow("killed, the start's load") << SIGKILL << true;
        QTest::newRow("stopped, the start's load") << SIGSTOP << true;
    }

    void aCoreLostWhileItLoadsALargeProfileIsNoticed()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, loadedByAStart);
        const std::optional<qint64> before = app->container().read(currentProfileIdProvider);
        const Profile large = Profile::normal(QStringLiteral(""), QStringLiteral("large"));
        QVERIFY(writeFile(appPath().getProfilePath(large.id), largeProfileYaml(10000, 100, 2000)));
        const TaskOutcome<void> stored = outcomeOf(app->container().notifier(profilesProvider).put(large));
        QVERIFY2(stored.value, qPrintable(stored.errorText()));
        const auto makeCurrent = [this](std::optional<qint64> id) {
            app->container().notifier(currentProfileIdProvider).setState(id);
            QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(loadingProvider(LoadingTag::proxies)), 30000);
        };
        std::optional<QCoro::Task<void>> start;
        if (loadedByAStart) {
            makeCurrent(large.id);
            QCoro::waitFor(coreController().shutdown(true));
            QFile::remove(appPath().configFilePath());
            setSystemProxySwitch(true);
            start = SetupControllerExt::updateStatus(true);
        } else {
            setSystemProxySwitch(true);
            startProxy();
            QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtTheCore(), 20000);
            QFile::remove(appPath().configFilePath());
            app->container().notifier(currentProfileIdProvider).setState(large.id);
        }
        // The built configuration is written just before it goes out to the core. The core is stopped at once, so
        // that it cannot finish the load; the killed rows then end it.
        QDeadlineTimer built(60s);
        while (!readFile(appPath().configFilePath()).contains("line-9999")) {
            QVERIFY(!built.hasExpired());
            QTest::qWait(2);
        }
        const QList<qint64> cores = coreProcessIds();
        QCOMPARE(cores.size(), 1);
        ::kill(pid_t(cores[0]), SIGSTOP);
        if (signalNumber != SIGSTOP)
            ::kill(pid_t(cores[0]), signalNumber);
        const qsizetype systemWritesBefore = system->writes.size();
        QElapsedTimer clock;
        clock.start();

        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(coreStatusProvider), CoreStatus::disconnected, 20000);
        qInfo("the core's loss was noticed after %lld ms", clock.elapsed());
        QVERIFY(clock.elapsed() < 10000);
        QTRY_COMPARE_WITH_TIMEOUT(currentNotice(), appLocalizations().coreStoppedTip(), 15000);
        // The proxy is off, switch and all, and the operating system's proxy is given back.
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(networkSettingProvider).systemProxy, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(system->setting == (Json{{"mode", "none"}}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 0, 20000);
        // What is left of the interrupted load runs out at once without a core, and starts nothing.
        if (start)
            QCoro::waitFor(std::move(*start));
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(loadingProvider(LoadingTag::proxies)), 20000);
        QVERIFY(!app->container().read(isStartProvider));
        QVERIFY(!globalState().updateTick().isArmed());
        QVERIFY(system->setting == (Json{{"mode", "none"}}));
        // Not even for a moment did the operating system's proxy point at the lost core.
        const QStringList writesSince = system->writes.mid(systemWritesBefore);
        QVERIFY2(!writesSince.join(QLatin1Char('\n')).contains(QStringLiteral("point ")),
                 qPrintable(writesSince.join(QStringLiteral("; "))));
        // The dashboard offers the start again rather than a core that cannot be used.
        QVERIFY(!app->container().read(coreUnavailableProvider));

        // Switching the proxy on again brings the core back with the large profile.
        setSystemProxySwitch(true);
        startProxy();
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_VERIFY_WITH_TIMEOUT(systemPointsAtTheCore(), 20000);
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        setSystemProxySwitch(false);
        makeCurrent(before);
    }

    void aCrashEventOutsideAConnectionChangesNothing()
    {
        QVERIFY(coreController().isCompleted());
        app->container().notifier(coreStatusProvider).setState(CoreStatus::connecting);
        coreEventManager().sendEvent(coreEvent(CoreEventType::crash, "boom"));
        QVERIFY(waitUntilPostedEventsRun()); // the event has gone out to the listeners
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connecting);
        QVERIFY(coreController().isCompleted());
        app->container().notifier(coreStatusProvider).setState(CoreStatus::connected);
    }

    void coreLogsAreListedAndErrorsShown()
    {
        const auto listed = [this](const QString &payload) {
            const FixedList<Log> logs = app->container().read(logsProvider);
            for (std::size_t i = 0; i < logs.size(); ++i) {
                if (logs[i].payload == payload)
                    return true;
            }
            return false;
        };
        coreEventManager().sendEvent(
            coreEvent(CoreEventType::log, Json{{"LogLevel", "warning"}, {"Payload", "slow dns"}}));
        QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("slow dns")), 10000);
        QVERIFY(currentNotice() != QStringLiteral("slow dns"));
        coreEventManager().sendEvent(
            coreEvent(CoreEventType::log, Json{{"LogLevel", "error"}, {"Payload", "rule broken"}}));
        QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("rule broken")), 10000);
        QVERIFY(windowNotices());
        // Notices show one after the other.
        QTRY_COMPARE_WITH_TIMEOUT(currentNotice(), QStringLiteral("rule broken"), 15000);
    }

    void aBurstOfDelaysAsksForOneGroupRefreshLater()
    {
        // Each refresh of the groups begins with this line; the list starts empty, so that none falls out of it.
        app->container()
            .notifier(logsProvider)
            .setState(FixedList<Log>(app->container().read(logsProvider).maxLength()));
        const auto refreshes = [this] {
            const FixedList<Log> logs = app->container().read(logsProvider);
            int lines = 0;
            for (std::size_t i = 0; i < logs.size(); ++i)
                lines += logs[i].payload == QStringLiteral("[APP] updateGroups") ? 1 : 0;
            return lines;
        };
        QVERIFY(!debouncer().isPending(FunctionTag::updateGroups));
        for (int i = 0; i < 20; ++i) {
            const Json delay{
                {"name", QStringLiteral("line %1").arg(i).toStdString()}, {"url", "http://t"}, {"value", i}};
            coreEventManager().sendEvent(coreEvent(CoreEventType::delay, delay));
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(delayDataSourceProvider).value("http://t").size(), 20, 10000);
        // The burst waits its longer quiet time before it asks for a refresh, and asks nothing meanwhile.
        const std::optional<std::chrono::milliseconds> left = debouncer().remainingTime(FunctionTag::updateDelay);
        QVERIFY(left);
        QVERIFY(*left > Debouncer::defaultDuration);
        QDeadlineTimer deadline(ProxiesControllerExt::burstRefreshDelay + 30s);
        while (debouncer().isPending(FunctionTag::updateDelay)) {
            QVERIFY(!debouncer().isPending(FunctionTag::updateGroups));
            QVERIFY(!deadline.hasExpired());
            QTest::qWait(20);
        }
        // Then it asks once.
        QTRY_COMPARE_WITH_TIMEOUT(refreshes(), 1, 20000);
        QVERIFY(!debouncer().isPending(FunctionTag::updateGroups));
        QVERIFY(!debouncer().isPending(FunctionTag::updateDelay));
    }

    void liveSettingsReachTheCore()
    {
        // The mode alone: pushed without an exit-address check; mode and port: with one.
        const int checks = app->container().read(checkIpNumProvider);
        appController().updateMode();
        QTRY_VERIFY_WITH_TIMEOUT(!debouncer().isPending(FunctionTag::updateConfig), 10000);

        mixedPort = test_ports::freeLoopbackPort();
        app->container().notifier(patchKelvoConfigProvider).update([this](const KelvoConfig &patch) {
            return patch.copyWith([this](KelvoConfig &p) {
                p.mixedPort = mixedPort;
                p.mode = Mode::rule;
            });
        });
        QVERIFY(debouncer().isPending(FunctionTag::updateConfig));
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(checkIpNumProvider) > checks, 20000);
        // Both pushes are answered, the first before the second: one check in all.
        QTRY_COMPARE_WITH_TIMEOUT(coreService().pendingRequestCount(), 0, 10000);
        coreAnswered();
        QCOMPARE(app->container().read(checkIpNumProvider), checks + 1);
    }

    void theLogSwitchStartsAndStopsCoreLogs()
    {
        app->container().notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &p) { p.logLevel = LogLevel::debug; });
        });
        setOpenLogs(true);
        startProxy();
        QTRY_VERIFY_WITH_TIMEOUT(!debouncer().isPending(FunctionTag::updateConfig), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(coreService().pendingRequestCount(), 0, 10000);
        coreAnswered();
        // The core's line about a connection it carries names the connection's target.
        const auto connectThroughTheCore = [this](const QTcpServer &target) {
            QTcpSocket client;
            client.connectToHost(QHostAddress(QHostAddress::LocalHost), mixedPort);
            QVERIFY(client.waitForConnected(10000));
            client.write(QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                             .arg(target.serverPort())
                             .toLatin1());
            QVERIFY(client.waitForReadyRead(10000));
        };
        const auto linesAbout = [this](const QTcpServer &target) {
            const QString mark = QStringLiteral("--> 127.0.0.1:%1 match").arg(target.serverPort());
            const FixedList<Log> logs = app->container().read(logsProvider);
            int lines = 0;
            for (std::size_t i = 0; i < logs.size(); ++i)
                lines += logs[i].payload.contains(mark) ? 1 : 0;
            return lines;
        };
        QTcpServer listed;
        QTcpServer unlisted;
        QTcpServer afterwards;
        for (QTcpServer *target : {&listed, &unlisted, &afterwards})
            QVERIFY(target->listen(QHostAddress(QHostAddress::LocalHost), 0));

        connectThroughTheCore(listed);
        QTRY_VERIFY_WITH_TIMEOUT(linesAbout(listed) > 0, 10000);

        setOpenLogs(false);
        coreAnswered();
        connectThroughTheCore(unlisted);
        // Switched on again, the next connection's line arrives; nothing of the one made while off came before it.
        setOpenLogs(true);
        coreAnswered();
        connectThroughTheCore(afterwards);
        QTRY_VERIFY_WITH_TIMEOUT(linesAbout(afterwards) > 0, 10000);
        QCOMPARE(linesAbout(unlisted), 0);
        // Those listed stay.
        QVERIFY(linesAbout(listed) > 0);
        setOpenLogs(false);
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
    }

    void aCoreThatCannotStartOffersARetry()
    {
        QTemporaryDir noCore;
        appPath().setExecutableDirOverride(noCore.path());
        coreService().setSocketWaitTimeout(500ms);
        // The overlay is held open as soon as it shows, as a user reading it would.
        QPointer<CenterErrorOverlay> overlay;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&overlay] {
            WindowFeedback *feedback = WindowFeedback::installed();
            if (overlay || !feedback || !feedback->errorOverlay())
                return;
            overlay = feedback->errorOverlay();
            for (QTimer *autoDismiss : overlay->findChildren<QTimer *>())
                autoDismiss->stop();
        });
        watch.start(10);
        CapturedStandardError console;
        QCoro::waitFor(CoreControllerExt::restartCore(true));
        const QString printed = console.finish();
        QTRY_VERIFY_WITH_TIMEOUT(overlay, 10000);
        watch.stop();
        // The restart ends at the failed connect instead of running its later steps into their time-outs.
        QVERIFY2(printed.contains(QStringLiteral("restartCore: 2/5 _connectCore")), qPrintable(printed));
        QVERIFY2(!printed.contains(QStringLiteral("restartCore: 3/5")), qPrintable(printed));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::disconnected);
        QCOMPARE(app->container().read(coreUnavailableProvider), true);
        QVERIFY(overlay);
        QCOMPARE(overlay->findChild<QLabel *>(QStringLiteral("errorMessage"))->text(),
                 UserFacingTexts::coreCannotStart);
        auto *retry = overlay->findChild<QAbstractButton *>(QStringLiteral("retryButton"));
        QVERIFY(retry);

        // The core is back: the retry connects it.
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        coreService().setSocketWaitTimeout(CoreHandlerInterface::defaultSocketWaitTimeout);
        retry->click();
        QTRY_VERIFY_WITH_TIMEOUT(CoreControllerExt::isRestarting(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!CoreControllerExt::isRestarting(), 30000);
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(app->container().read(coreUnavailableProvider), false);
        QVERIFY(coreController().isCompleted());
    }

    void aHundredRestartsLeaveOneCoreAndNoGrowth()
    {
        // Descriptors settle after the first restarts (lazily opened resources).
        for (int i = 0; i < 3; ++i)
            QCoro::waitFor(CoreControllerExt::restartCore(false));
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(coreService().pendingRequestCount(), 0, 20000);
        const int descriptors = openDescriptorCount();
        for (int i = 0; i < 100; ++i)
            QCoro::waitFor(CoreControllerExt::restartCore(false));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QTRY_COMPARE_WITH_TIMEOUT(coreProcessIds().size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(coreService().pendingRequestCount(), 0, 20000);
        // Closed connections finish their close within a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptorCount() <= descriptors, 10000);
        qInfo("descriptors before %d, after %d", descriptors, openDescriptorCount());
    }
};

ORVANE_QTEST_MAIN(tst_core_lifecycle, CoreLifecycleTest)
#include "tst_core_lifecycle.moc"
