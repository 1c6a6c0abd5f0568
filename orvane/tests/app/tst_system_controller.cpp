// The controller's system operations and the system-proxy manager over a recorded operating-system proxy
// setting: what the user's own setting goes through on the switch, the run state, a crash of the core, the
// exit and the next start after the application was killed; the single exit and its watchdog; the moment the exit
// gives the protected store; the settings written at exit; closing the window.

#include "app/app_controller.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "core/core_event_manager.h"
#include "manager/proxy_manager.h"
#include "manager/window_service.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "providers/app_state_providers.h"
#include "providers/config_saver.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "services/bff_storage.h"
#include "services/memory_bff_storage.h"
#include "support/captured_standard_error.h"
#include "support/held_secret_store.h"
#include "support/posted_events_run.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "support/record_printing.h"

using namespace platform;

namespace {

// Tests drive the global SystemControllerExt through its injected SystemServices: fakes that count
// core and tray teardown, record exit codes and TUN grant requests, and hand out a FakeWatchdog
// whose record the test keeps. Each test runs over a ProviderContainer, a ConfigSaver that appends
// to m_saved, and a ProxyManager on a SystemProxyChannel. That channel wraps a RecordingProxyStore
// over the shared m_system and keeps a journal file in a temp folder. init installs a log sink,
// the services and one run. Tests then read the system through state() and the logs through
// m_lines. cleanup tears down in order: manager, controller link, saver, then cells.
const Json usersOwn = RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {});

// "own" while the user's own setting is in place, "core:<port>" while it points at the core, else the server.
QString systemState(const RecordedProxySetting &system)
{
    // Compares whole settings first, so a setting equal to usersOwn reads as "own" even if it were
    // manual.
    const Json &setting = system.setting;
    if (setting == usersOwn)
        return QStringLiteral("own");
    const QString server = QString::fromStdString(setting.value("server", ""));
    if (setting.value("mode", "") == "manual" && server.startsWith(QStringLiteral("127.0.0.1:")))
        return QStringLiteral("core:") + server.mid(10);
    return QString::fromStdString(setting.dump());
}

// Lets the test arm and fire the exit's bound by hand, with no real clock.
class FakeWatchdog final : public ExitWatchdog
{
public:
    // Held through a shared_ptr so the test still reads it after the controller has taken
    // ownership of the watchdog from makeWatchdog.
    struct Record
    {
        std::chrono::milliseconds timeout{0};
        std::function<void()> fire;
        bool armed = false;
    };

    explicit FakeWatchdog(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
    // Overwrites the whole record, so a second start replaces the previous timeout and callback
    // and re-arms.
    void start(std::chrono::milliseconds timeout, std::function<void()> fire) override
    {
        *m_record = Record{timeout, std::move(fire), true};
    }
    // Clears only armed; timeout and fire stay, which is why a finished exit can still be checked
    // for its 5000 ms bound.
    void stop() override
    {
        m_record->armed = false;
    }

private:
    std::shared_ptr<Record> m_record;
};

// Answers the controller's updateStatus: it only sets the run-time cell, 0 on start and empty on
// stop, and starts or stops nothing. It completes at once, so the awaiting controller continues
// without suspending.
QCoro::Task<void> setRunning(ProviderContainer *container, bool running)
{
    container->notifier(runTimeProvider).setState(running ? std::optional<qint64>(0) : std::nullopt);
    co_return;
}

} // namespace

// Every slot starts from init's fresh run with the user's own setting in place, and the services
// of the process-wide controller rewired to this object's fields.
class SystemControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void transitions_data();
    void transitions();
    void coreCrashStopsTheProxyAndGivesTheSettingBack();
    void killedApplicationIsRepairedAtTheNextStart();
    void prepareExternalPayment_data();
    void prepareExternalPayment();
    void resetProxyOnLogoutKeepsTheProxyRunning();
    void exitRunsOnceWithItsLines();
    void watchdogEndsAHangingExit();
    void theWatchdogFiresWhileTheWindowsThreadIsHeld();
    void exitGivesTheProtectedStoreABoundedMoment_data();
    void exitGivesTheProtectedStoreABoundedMoment();
    void exitWritesTheSettingsOfTheLast600Ms_data();
    void exitWritesTheSettingsOfTheLast600Ms();
    void closeHidesOrExits_data();
    void closeHidesOrExits();
    void updateTunFlipsOnlyEnableAndAsksForTheGrant();
    void updateAutoLaunchFlipsTheSetting();

private:
    // One application run: its cells, its settings saver, the channel over the recorded system, its manager.
    void startRun();
    // What a kill -9 leaves: nothing of the run is stopped or given back, the system and the journal stay (the
    // run's objects go, and none of them calls the channel on its way).
    void abandonRun();
    // Changes only the systemProxy field of the network settings; the other network props are
    // copied as they were.
    void setSwitch(bool on);
    ProviderContainer &cells()
    {
        return *m_container;
    }
    QString state() const
    {
        return systemState(*m_system);
    }
    // Counts log payloads that begin with "[APP] " and then prefix. It is a prefix match, so
    // "handleExit start" also counts "handleExit start needSave=false".
    int linesStartingWith(const QString &prefix) const;

    std::unique_ptr<TempFolder> m_folder;
    // Shared with the RecordingProxyStore, so what the channel writes is what state() reads; its
    // writes list counts each write.
    std::shared_ptr<RecordedProxySetting> m_system;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ConfigSaver> m_saver;
    std::unique_ptr<ProxyManager> m_manager;
    // Each Config the saver hands over, in order; an empty list means nothing was stored.
    QList<Config> m_saved;
    QStringList m_lines;
    QStringList m_warnings;
    QList<int> m_exits;
    QList<int> m_forcedExits;
    int m_coreDestroyed = 0;
    int m_trayDestroyed = 0;
    QList<bool> m_tunGrants;
    // The record each FakeWatchdog of the test writes into; replaced in init so no arming leaks
    // between tests.
    std::shared_ptr<FakeWatchdog::Record> m_watchdog;
};

void SystemControllerTest::init()
{
    m_folder = std::make_unique<TempFolder>();
    m_system = std::make_shared<RecordedProxySetting>();
    // Every test begins with the user's own proxy setting in the recorded system.
    m_system->setting = usersOwn;
    m_saved.clear();
    m_lines.clear();
    m_exits.clear();
    m_forcedExits.clear();
    m_coreDestroyed = 0;
    m_trayDestroyed = 0;
    m_tunGrants.clear();
    m_watchdog = std::make_shared<FakeWatchdog::Record>();

    m_warnings.clear();
    // Collects every payload, and warnings apart, so tests can count exact log lines.
    commonPrint().setSink([this](LogLevel level, const QString &payload, const QString &) {
        m_lines << payload;
        if (level == LogLevel::warning)
            m_warnings << payload;
    });
    commonPrint().setAttached(true);

    // The services belong to the process-wide controller and outlive a test, so init reassigns
    // every one that a test may replace (destroyCore, exitProcess, trayShown).
    SystemServices &services = systemControllerExt().services();
    services.updateStatus = [this](bool isStart) { return setRunning(m_container.get(), isStart); };
    services.requestTunGrant = [this](bool enable) { m_tunGrants << enable; };
    services.destroyTray = [this]() -> QCoro::Task<void> {
        ++m_trayDestroyed;
        co_return;
    };
    services.trayShown = [] { return true; };
    services.destroyCore = [this]() -> QCoro::Task<void> {
        ++m_coreDestroyed;
        co_return;
    };
    services.exitProcess = [this](int code) { m_exits << code; };
    services.forceExitProcess = [this](int code) { m_forcedExits << code; };
    // Captures this, not the record, so the watchdog made during a test writes into that test's
    // m_watchdog.
    services.makeWatchdog = [this] { return std::make_unique<FakeWatchdog>(m_watchdog); };
    startRun();
}

void SystemControllerTest::cleanup()
{
    // The manager is built over the cells, so it goes before the container; the window service
    // goes too, because closeHidesOrExits points it at a widget on its own stack.
    m_manager.reset();
    appController().detach();
    m_saver.reset();
    m_container.reset();
    systemControllerExt().services().window.reset();
}

void SystemControllerTest::startRun()
{
    m_container = std::make_unique<ProviderContainer>();
    // The saver's write lands in m_saved instead of a file.
    m_saver = std::make_unique<ConfigSaver>(*m_container, [this](const Config &config) { m_saved << config; });
    appController().setContainer(m_container.get());
    appController().setConfigSaver(m_saver.get());
    SystemProxyStores stores;
    // The single store over m_system, named "desktop".
    stores.push_back(std::make_unique<RecordingProxyStore>(QStringLiteral("desktop"), m_system));
    setProxyClient(
        std::make_unique<SystemProxyChannel>(std::move(stores), m_folder->filePath(QStringLiteral("journal"))));
    m_manager = std::make_unique<ProxyManager>(*m_container, proxyClient());
}

void SystemControllerTest::abandonRun()
{
    // Same teardown as cleanup minus the window, and m_system and m_folder are kept, so the
    // recorded system and the journal remain for the next startRun.
    m_manager.reset();
    appController().detach();
    m_saver.reset();
    m_container.reset();
}

void SystemControllerTest::setSwitch(bool on)
{
    cells().notifier(networkSettingProvider).update([on](const NetworkProps &props) {
        return props.copyWith([on](NetworkProps &p) { p.systemProxy = on; });
    });
}

int SystemControllerTest::linesStartingWith(const QString &prefix) const
{
    return int(std::count_if(m_lines.begin(), m_lines.end(), [&prefix](const QString &line) {
        return line.startsWith(QStringLiteral("[APP] ") + prefix);
    }));
}

void SystemControllerTest::transitions_data()
{
    QTest::addColumn<bool>("storedSwitch");
    QTest::addColumn<QStringList>("steps");
    // The system after each step: "own" or "core:<port>".
    QTest::addColumn<QStringList>("expected");

    // updateStart toggles the run: the first start points at the core's default port 7890, and the
    // second stops and gives the user's setting back.
    QTest::newRow("start-up with the switch stored on changes nothing until the proxy runs")
        << true << QStringList{"start", "start"} << QStringList{"core:7890", "own"};
    QTest::newRow("switch flipped while the proxy runs") << false << QStringList{"start", "switch", "switch", "switch"}
                                                         << QStringList{"own", "core:7890", "own", "core:7890"};
    QTest::newRow("switch flipped while stopped never points")
        << false << QStringList{"switch", "switch", "switch"} << QStringList{"own", "own", "own"};
    QTest::newRow("a port change while on follows the port, stopping gives the user's own back")
        << true << QStringList{"start", "port 7999", "start"} << QStringList{"core:7890", "core:7999", "own"};
    // The port change is remembered while off: turning the switch on afterwards points at 7999,
    // not 7890.
    QTest::newRow("a port change while off changes nothing")
        << false << QStringList{"start", "port 7999", "switch"} << QStringList{"own", "own", "core:7999"};
}

void SystemControllerTest::transitions()
{
    QFETCH(bool, storedSwitch);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    // A second run over the same system, with the switch as stored.
    m_manager.reset();
    setSwitch(storedSwitch);
    m_manager = std::make_unique<ProxyManager>(cells(), proxyClient());
    QVERIFY(waitUntilPostedEventsRun());
    // Right after construction nothing points at the core, whatever the stored switch says.
    QCOMPARE(state(), QStringLiteral("own"));

    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps[i];
        const bool switchBefore = cells().read(networkSettingProvider).systemProxy;
        if (step == QStringLiteral("start")) {
            systemControllerExt().updateStart();
            // Starting and stopping the proxy never touches the switch.
            QCOMPARE(cells().read(networkSettingProvider).systemProxy, switchBefore);
        } else if (step == QStringLiteral("switch")) {
            systemControllerExt().updateSystemProxy();
            QCOMPARE(cells().read(networkSettingProvider).systemProxy, !switchBefore);
        } else {
            // For "port 7999", section(' ', 1) gives "7999".
            const int port = step.section(QLatin1Char(' '), 1).toInt();
            cells().notifier(patchKelvoConfigProvider).update([port](const KelvoConfig &patch) {
                return patch.copyWith([port](KelvoConfig &p) { p.mixedPort = port; });
            });
        }
        // Polled, because the channel's writes land through posted events rather than within the
        // call.
        QTRY_COMPARE(state(), expected[i]);
    }
    // What the user had is exactly back once nothing points at the core.
    if (expected.last() == QStringLiteral("own"))
        QCOMPARE(QString::fromStdString(m_system->setting.dump()), QString::fromStdString(usersOwn.dump()));
}

void SystemControllerTest::coreCrashStopsTheProxyAndGivesTheSettingBack()
{
    systemControllerExt().updateStart();
    QTRY_COMPARE(state(), QStringLiteral("core:7890"));

    // The run starts with the switch on by default, so the system points at the core before the
    // crash.
    coreEventManager().sendEvent(CoreEvent{.type = CoreEventType::crash, .data = "core closed the link"});
    QTRY_COMPARE(cells().read(isStartProvider), false);
    QTRY_COMPARE(state(), QStringLiteral("own"));
    // The switch stays as the user left it: the next start points again.
    QCOMPARE(cells().read(networkSettingProvider).systemProxy, true);
    QCOMPARE(m_warnings.filter(QStringLiteral("core lost while the proxy runs")).size(), 1);

    // A crash while the proxy is stopped changes nothing.
    coreEventManager().sendEvent(CoreEvent{.type = CoreEventType::crash, .data = "again"});
    QVERIFY(waitUntilPostedEventsRun());
    // The second crash happens with the proxy stopped and adds no line, so the count stays at 1.
    QCOMPARE(linesStartingWith(QStringLiteral("core lost while the proxy runs")), 1);
}

void SystemControllerTest::killedApplicationIsRepairedAtTheNextStart()
{
    systemControllerExt().updateStart();
    QTRY_COMPARE(state(), QStringLiteral("core:7890"));
    // The journal exists while the system points at the core; it is what lets a later run repair
    // the setting.
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("journal"))));

    abandonRun();
    // Nothing gave the setting back: the abandoned run left the system pointing at a core that is
    // gone.
    QCOMPARE(state(), QStringLiteral("core:7890"));

    // The next start comes up with the switch on (as stored) and the proxy not yet running.
    startRun();
    QTRY_COMPARE(state(), QStringLiteral("own"));
    QCOMPARE(QString::fromStdString(m_system->setting.dump()), QString::fromStdString(usersOwn.dump()));
    // Once the repair is done, the journal is removed.
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("journal"))));
}

void SystemControllerTest::prepareExternalPayment_data()
{
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("stopsProxy");

    // Only this row checks that no write and no pending save happen.
    QTest::newRow("switch off, proxy stopped: nothing at all") << false << false << false;
    QTest::newRow("switch off, proxy running: still cleared") << false << true << true;
    QTest::newRow("switch on, proxy running") << true << true << true;
    QTest::newRow("switch on, proxy stopped") << true << false << true;
}

void SystemControllerTest::prepareExternalPayment()
{
    QFETCH(bool, switchOn);
    QFETCH(bool, running);
    QFETCH(bool, stopsProxy);
    setSwitch(switchOn);
    if (running)
        systemControllerExt().updateStart();
    QTRY_COMPARE(state(), switchOn && running ? QStringLiteral("core:7890") : QStringLiteral("own"));
    // Writes counted here so a row can check that the payment call itself wrote nothing.
    const int writes = int(m_system->writes.size());
    // Drops the save queued by setSwitch, so hasPendingSave afterwards reflects only the payment
    // call.
    m_saver->discardPendingSave();

    // Wrapped in a coroutine returning true so QVERIFY can check that waitFor came back.
    QVERIFY(QCoro::waitFor([](SystemControllerExt &c) -> QCoro::Task<bool> {
        co_await c.prepareExternalPayment();
        co_return true;
    }(systemControllerExt())));

    QCOMPARE(state(), QStringLiteral("own"));
    QCOMPARE(cells().read(networkSettingProvider).systemProxy, false);
    // The proxy keeps running; only the operating system's setting is cleared.
    QCOMPARE(cells().read(isStartProvider), running);
    // Only rows that start with the switch off and the proxy stopped must see no new system write
    // and no save queued.
    if (!stopsProxy) {
        QCOMPARE(m_system->writes.size(), writes);
        QVERIFY(!m_saver->hasPendingSave());
    }
}

void SystemControllerTest::resetProxyOnLogoutKeepsTheProxyRunning()
{
    systemControllerExt().updateStart();
    QTRY_COMPARE(state(), QStringLiteral("core:7890"));
    // Unlike the exit, the core is not destroyed and the run continues: only the setting and the
    // switch go.
    QCoro::waitFor(systemControllerExt().resetProxyOnLogout());
    QCOMPARE(state(), QStringLiteral("own"));
    QCOMPARE(cells().read(networkSettingProvider).systemProxy, false);
    QCOMPARE(cells().read(isStartProvider), true);
    QCOMPARE(m_coreDestroyed, 0);
}

void SystemControllerTest::exitRunsOnceWithItsLines()
{
    systemControllerExt().updateStart();
    QTRY_COMPARE(state(), QStringLiteral("core:7890"));
    // The core's shutdown takes a while, so the second call comes while the first exit runs.
    Completer<bool> coreDown;
    // Replaced so the exit suspends on the core's shutdown until coreDown completes, which leaves
    // room for the second call.
    systemControllerExt().services().destroyCore = [this, coreDown]() -> QCoro::Task<void> {
        ++m_coreDestroyed;
        co_await coreDown.future();
    };

    bool firstDone = false;
    bool secondDone = false;
    auto exit = [](SystemControllerExt &c, bool &done) -> QCoro::Task<void> {
        co_await c.handleExit();
        done = true;
    };
    QCoro::Task<void> first = exit(systemControllerExt(), firstDone);
    QCoro::Task<void> second = exit(systemControllerExt(), secondDone);
    // One destroy for two calls shows the second call did not start an exit of its own.
    QTRY_COMPARE(m_coreDestroyed, 1);
    QVERIFY(!firstDone && !secondDone);
    coreDown.complete(true);
    QTRY_VERIFY(firstDone && secondDone);

    QCOMPARE(m_exits, QList<int>{0});
    QCOMPARE(m_forcedExits, QList<int>{});
    QCOMPARE(m_coreDestroyed, 1);
    QCOMPARE(m_trayDestroyed, 1);
    QCOMPARE(state(), QStringLiteral("own"));
    QCOMPARE(QString::fromStdString(m_system->setting.dump()), QString::fromStdString(usersOwn.dump()));
    // The exit turns the switch off in the cells; exitWritesTheSettingsOfTheLast600Ms checks that
    // this is not what gets stored.
    QCOMPARE(cells().read(networkSettingProvider).systemProxy, false);
    // The watchdog was armed for the exit and stopped once it finished; its record keeps the 5000
    // ms timeout.
    QVERIFY(!m_watchdog->armed);
    QCOMPARE(m_watchdog->timeout, std::chrono::milliseconds(5000));

    QStringList exitLines;
    for (const QString &line : std::as_const(m_lines)) {
        if (line.startsWith(QStringLiteral("[APP] handleExit")))
            exitLines << line.section(QLatin1Char(' '), 1).remove(QRegularExpression(QStringLiteral(" \\d+ms$")));
    }
    QCOMPARE(exitLines,
             (QStringList{"handleExit start needSave=false", "handleExit clearSystemProxy done",
                          "handleExit save/destroy done", "handleExit core destroy done", "handleExit exit process"}));
}

void SystemControllerTest::watchdogEndsAHangingExit()
{
    // A core whose shutdown never ends.
    Completer<bool> never;
    // Never completes while the test waits, so the exit hangs at the core's shutdown.
    systemControllerExt().services().destroyCore = [never]() -> QCoro::Task<void> { co_await never.future(); };
    bool done = false;
    QCoro::Task<void> exit = [](SystemControllerExt &c, bool &finished) -> QCoro::Task<void> {
        co_await c.handleExit();
        finished = true;
    }(systemControllerExt(), done);
    // Waits until the exit has reached the core's shutdown; by then the watchdog must already be
    // armed.
    QTRY_COMPARE(linesStartingWith(QStringLiteral("handleExit save/destroy done")), 1);
    QVERIFY(m_watchdog->armed);
    QCOMPARE(m_watchdog->timeout, std::chrono::milliseconds(5000));
    // A second call waits for the running exit and starts nothing.
    bool secondDone = false;
    QCoro::Task<void> second = [](SystemControllerExt &c, bool &finished) -> QCoro::Task<void> {
        co_await c.handleExit();
        finished = true;
    }(systemControllerExt(), secondDone);
    QVERIFY(waitUntilPostedEventsRun());
    QVERIFY(!done && !secondDone);
    QCOMPARE(linesStartingWith(QStringLiteral("handleExit start")), 1);

    CapturedStandardError console;
    // Fired by hand, which stands for the bound running out while the exit still hangs.
    m_watchdog->fire();
    // The end says it was cut off.
    QCOMPARE(m_forcedExits, QList<int>{exitCutOffCode});
    QCOMPARE(m_exits, QList<int>{});
    // The line goes to standard error; MultilineOption lets ^ and $ match one line among whatever
    // else was printed.
    QVERIFY(QRegularExpression(QStringLiteral("^\\[APP\\] handleExit force exit after timeout \\d+ms$"),
                               QRegularExpression::MultilineOption)
                .match(console.finish())
                .hasMatch());

    // Let the suspended exit end so that the next test starts without one.
    never.complete(true);
    QTRY_VERIFY(done && secondDone);
}

// The exit's own watchdog waits apart from the event loop: a call that holds the window's thread (a keyring that
// never answers a blocking call, say) does not hold the exit's bound.
void SystemControllerTest::theWatchdogFiresWhileTheWindowsThreadIsHeld()
{
    auto fired = std::make_shared<std::atomic<bool>>(false);
    ThreadExitWatchdog watchdog;
    // A real watchdog; the test thread below sleeps and never runs the event loop.
    watchdog.start(std::chrono::milliseconds(200), [fired] { fired->store(true); });
    QElapsedTimer held;
    held.start();
    // The 30000 ms ceiling only keeps a failing run from waiting forever.
    while (!fired->load() && held.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY(fired->load());

    // Stopped in time, it does not fire.
    auto late = std::make_shared<std::atomic<bool>>(false);
    watchdog.start(std::chrono::milliseconds(200), [late] { late->store(true); });
    watchdog.stop();
    // Three times the 200 ms timeout, so a stop that did not take would have fired by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    QVERIFY(!late->load());
}

void SystemControllerTest::exitGivesTheProtectedStoreABoundedMoment_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the store answers during the exit") << true;
    QTest::newRow("the store never answers") << false;
}

// A sign-out's removal still waiting for the protected store: the exit waits for it, but not past its bound.
void SystemControllerTest::exitGivesTheProtectedStoreABoundedMoment()
{
    QFETCH(bool, answers);
    auto store = std::make_shared<HeldSecretStore>();
    // The held store keeps each request waiting until the test answers it.
    installBffStorage(std::make_shared<MemoryBffPreferenceStore>(), store);
    // Puts memory stores back even when a QCOMPARE below returns early.
    const auto backToMemory = qScopeGuard(
        [] { installBffStorage(std::make_shared<MemoryBffPreferenceStore>(), std::make_shared<MemorySecretStore>()); });
    // One removal left waiting, as a sign-out would leave it.
    bffSecretKeeper().remove(QStringLiteral("token"));
    QCOMPARE(store->waiting(), 1);
    std::optional<bool> settledAtExit;
    // Records at the moment of exit whether the removal had settled, instead of ending the
    // process.
    systemControllerExt().services().exitProcess = [&settledAtExit](int) {
        settledAtExit = bffSecretKeeper().isSettled();
    };
    if (answers)
        QTimer::singleShot(200, [store] { store->answer(HeldSecretStore::Answer::accept); });
    QCoro::waitFor(systemControllerExt().handleExit());
    QCOMPARE(settledAtExit, std::optional<bool>(answers));
    // Neither row is forced: when the store never answers, the exit still moves on by itself, and
    // settledAtExit reads false.
    QCOMPARE(m_forcedExits, QList<int>{});
    // Settles the removal of the row that never answered, so the next test starts with none
    // waiting.
    store->answer(HeldSecretStore::Answer::accept);
    QTRY_VERIFY(bffSecretKeeper().isSettled());
}

void SystemControllerTest::exitWritesTheSettingsOfTheLast600Ms_data()
{
    QTest::addColumn<bool>("changeJustBefore");
    QTest::newRow("a change still waiting for its save") << true;
    QTest::newRow("nothing waiting") << false;
}

void SystemControllerTest::exitWritesTheSettingsOfTheLast600Ms()
{
    QFETCH(bool, changeJustBefore);
    const bool autoLaunchBefore = cells().read(appSettingProvider).autoLaunch;
    if (changeJustBefore)
        systemControllerExt().updateAutoLaunch();
    // The toggle queues a debounced save rather than writing at once.
    QCOMPARE(m_saver->hasPendingSave(), changeJustBefore);

    QCoro::waitFor(systemControllerExt().handleExit());

    QCOMPARE(linesStartingWith(changeJustBefore ? QStringLiteral("handleExit start needSave=true")
                                                : QStringLiteral("handleExit start needSave=false")),
             1);
    // The exit writes the waiting change itself, so there is exactly one save and it comes before
    // the process ends.
    QCOMPARE(m_saved.size(), changeJustBefore ? 1 : 0);
    if (changeJustBefore) {
        QCOMPARE(m_saved.first().appSettingProps.autoLaunch, !autoLaunchBefore);
        // The switch the exit itself turned off is not the user's choice: it is not stored.
        QCOMPARE(m_saved.first().networkProps.systemProxy, true);
    }
    QVERIFY(!m_saver->hasPendingSave());
    // After the debouncer's full duration has passed, no second, late save arrives.
    QVERIFY(waitUntilTimersRunOut(Debouncer::defaultDuration));
    QCOMPARE(m_saved.size(), changeJustBefore ? 1 : 0);
}

void SystemControllerTest::closeHidesOrExits_data()
{
    QTest::addColumn<bool>("minimizeOnExit");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("minimise on exit: stored at once and hidden") << true << true << false << "hidden";
    QTest::newRow("no minimise: the application exits") << false << true << false << "exit";
    QTest::newRow("minimise on exit without a tray: the application exits") << true << false << false << "exit";
    QTest::newRow("blocked, minimise on exit: nothing") << true << true << true << "nothing";
    QTest::newRow("blocked, no minimise: nothing") << false << true << true << "nothing";
}

void SystemControllerTest::closeHidesOrExits()
{
    QFETCH(bool, minimizeOnExit);
    QFETCH(bool, tray);
    QFETCH(bool, blocked);
    QFETCH(QString, outcome);
    QWidget window;
    window.show();
    // The controller shows and hides this real widget through the service; cleanup drops it before
    // the widget goes.
    systemControllerExt().services().window = windowServiceOf(&window);
    if (!tray)
        systemControllerExt().services().trayShown = [] { return false; };
    cells().notifier(appSettingProvider).update([minimizeOnExit](const AppSettingProps &settings) {
        return settings.copyWith([minimizeOnExit](AppSettingProps &s) { s.minimizeOnExit = minimizeOnExit; });
    });
    // Drops the save queued by the minimizeOnExit change, so m_saved counts only what the close
    // itself stores.
    m_saver->discardPendingSave();
    // While the back block is set, handleBackOrExit does nothing at all.
    if (blocked)
        systemControllerExt().backBlock();

    // A hidden window must not count as the last window closed.
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    QCoro::waitFor(systemControllerExt().handleBackOrExit());

    if (outcome == QStringLiteral("nothing")) {
        QVERIFY(window.isVisible());
        QVERIFY(m_saved.isEmpty());
        QVERIFY(m_exits.isEmpty());
        // Lifting the block clears backBlockProvider again for later tests.
        systemControllerExt().unBackBlock();
        QCOMPARE(cells().read(backBlockProvider), false);
    } else if (outcome == QStringLiteral("hidden")) {
        QVERIFY(!window.isVisible());
        // Hidden, not closed: the application goes on.
        QCOMPARE(lastWindowClosed.count(), 0);
        // The setting is stored right away on hide, without waiting for the debouncer.
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved.first().appSettingProps.minimizeOnExit, true);
        QVERIFY(m_exits.isEmpty());
        QCOMPARE(m_coreDestroyed, 0);
        // The tray's show brings it back.
        QCoro::waitFor(systemControllerExt().updateVisible());
        QVERIFY(window.isVisible());
    } else {
        QCOMPARE(m_exits, QList<int>{0});
        QCOMPARE(m_coreDestroyed, 1);
    }
}

void SystemControllerTest::updateTunFlipsOnlyEnableAndAsksForTheGrant()
{
    // Compares the whole Tun, so a change in any field other than enable fails.
    const Tun before = cells().read(patchKelvoConfigProvider).tun;
    systemControllerExt().updateTun();
    Tun expected = before;
    expected.enable = !before.enable;
    QCOMPARE(cells().read(patchKelvoConfigProvider).tun, expected);
    systemControllerExt().updateTun();
    QCOMPARE(cells().read(patchKelvoConfigProvider).tun, before);
    // Each call asks for the grant with the new enable value: first the flipped one, then the
    // original.
    QCOMPARE(m_tunGrants, (QList<bool>{!before.enable, before.enable}));
}

void SystemControllerTest::updateAutoLaunchFlipsTheSetting()
{
    // The whole props are compared, so only autoLaunch may change.
    const AppSettingProps before = cells().read(appSettingProvider);
    systemControllerExt().updateAutoLaunch();
    AppSettingProps expected = before;
    expected.autoLaunch = !before.autoLaunch;
    QCOMPARE(cells().read(appSettingProvider), expected);
}

ORVANE_QTEST_MAIN(tst_system_controller, SystemControllerTest)
#include "tst_system_controller.moc"
