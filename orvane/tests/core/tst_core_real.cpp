// The core link against the real TamskCore built beside the application: start and connection, every typed
// operation, events, shutdown and restart, and the geo-data files installed before initialisation.

#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/geo_data_install.h"
#include "core_test_support.h"
#include "support/large_profile.h"
#include "support/real_core_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>

#include <csignal>

#include <memory>
#include <sched.h>

using namespace std::chrono_literals;

namespace {

// A single socks5 proxy named only, a select group Main over only and DIRECT, and two rules; the
// tests below expect these names and exactly these rules.
const QByteArray profileWithRules = R"(proxies:
  - {name: only, type: socks5, server: 127.0.0.1, port: 1080}
proxy-groups:
  - {name: Main, type: select, proxies: [only, DIRECT]}
rules:
  - DOMAIN-SUFFIX,example.com,DIRECT
  - MATCH,Main
)";

// Holds a process back for seconds at a time, letting it go on for moments in between, as a machine under load
// or a debugger might. Lets it go on for good when it ends.
class HeldBackProcess
{
public:
    // The constructor toggles at once, so the process is stopped from the moment this object
    // exists.
    HeldBackProcess(qint64 processId, std::chrono::milliseconds held, std::chrono::milliseconds letGo)
        : m_processId(pid_t(processId)), m_held(held), m_letGo(letGo)
    {
        m_toggle.setSingleShot(true);
        QObject::connect(&m_toggle, &QTimer::timeout, [this] { toggle(); });
        toggle();
    }
    // Stopping the timer first means no toggle can come after the final SIGCONT, which goes out
    // whether the process was stopped at that moment or not.
    ~HeldBackProcess()
    {
        m_toggle.stop();
        ::kill(m_processId, SIGCONT);
    }
    HeldBackProcess(const HeldBackProcess &) = delete;
    HeldBackProcess &operator=(const HeldBackProcess &) = delete;

private:
    // The toggle alternates stop and continue, re-arming the single-shot timer with the length of
    // the new phase; with 3s and 300ms the process is stopped from 0 to 3s, runs until 3.3s, is
    // stopped until 6.3s, and so on.
    void toggle()
    {
        m_stopped = !m_stopped;
        ::kill(m_processId, m_stopped ? SIGSTOP : SIGCONT);
        m_toggle.start(m_stopped ? m_held : m_letGo);
    }

    pid_t m_processId;
    std::chrono::milliseconds m_held;
    std::chrono::milliseconds m_letGo;
    // Starts false, so the first toggle sends SIGSTOP.
    bool m_stopped = false;
    QTimer m_toggle;
};

} // namespace

class CoreRealTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    // Points into the fixture and is set again whenever a fixture is made; it is not valid after
    // cleanup.
    CoreController *m_controller = nullptr;
    // Set by the fixture's callback with a code; initialise takes any code here as a failure.
    std::optional<int> m_geoExit;
    // A fresh free loopback port is chosen for each test, so the profiles never reuse a port from
    // an earlier test.
    quint16 m_mixedPort = 0;

    void initialise()
    {
        // The init call must answer true, and no code may have come from the fixture's callback
        // while it ran.
        QCOMPARE(outcomeOf(m_controller->init(12)).value, std::optional<bool>(true));
        QVERIFY(!m_geoExit);
    }

    // Writes config.yaml into the core's home with this test's mixed port and info logging, then
    // sets it up with Main set to DIRECT; an empty text means the setup worked.
    void loadConfiguration()
    {
        initialise();
        QVERIFY(writeFile(m_core->homeFile("config.yaml"),
                          "mixed-port: " + QByteArray::number(m_mixedPort) + "\nlog-level: info\n" + profileWithRules));
        const SetupParams setup{.selectedMap = {{"Main", "DIRECT"}}, .testUrl = "http://127.0.0.1:9/generate_204"};
        QCOMPARE(outcomeOf(m_controller->setupConfig(setup)).value, std::optional<QString>(QString()));
    }

private Q_SLOTS:
    // The core is looked up in BUILD_BIN_DIR; if it is not executable there, every test fails at
    // once, showing the path it looked for.
    void initTestCase()
    {
        const QString binDir = qEnvironmentVariable("BUILD_BIN_DIR");
        appPath().setExecutableDirOverride(binDir);
        QVERIFY2(QFileInfo(appPath().corePathForProcessStart()).isExecutable(),
                 qPrintable(appPath().corePathForProcessStart()));
    }

    // Each test gets its own fixture, whose preload starts a core and returns an empty text on
    // success, after which the link must count as completed.
    void init()
    {
        m_geoExit.reset();
        m_mixedPort = test_ports::freeLoopbackPort();
        m_core = std::make_unique<RealCoreFixture>([this](int code) { m_geoExit = code; });
        m_controller = &m_core->core();
        const QString failure = m_core->preload();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_controller->isCompleted());
    }

    // Destroying the fixture is what ends this test's core.
    void cleanup()
    {
        m_core.reset();
    }

    // A geo file already present is left as it is; the three missing ones are copied byte for byte
    // from the assets directory, and isInit is false until initialise has run.
    void initInstallsTheMissingGeoFilesFirst()
    {
        QVERIFY(writeFile(m_core->homeFile("ASN.mmdb"), "kept as it is"));
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(false));
        initialise();
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        QCOMPARE(readFile(m_core->homeFile("ASN.mmdb")), QByteArray("kept as it is"));
        for (const char *name : {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat"})
            QCOMPARE(readFile(m_core->homeFile(name)), readFile(QDir(geoDataAssetsDir()).filePath(name)));
    }

    // With no initialisation done, the core refuses the setup with this exact text.
    void setupBeforeInitIsRefused()
    {
        QCOMPARE(outcomeOf(m_controller->setupConfig(SetupParams{})).value,
                 std::optional<QString>(QStringLiteral("not initialized")));
    }

    void validatesAndParsesProfiles()
    {
        initialise();
        const QString good = appPath().getProfilePath(1);
        QVERIFY(writeFile(good, profileWithRules));
        QCOMPARE(outcomeOf(m_controller->validateConfig(good)).value, std::optional<QString>(QString()));
        const QString broken = appPath().getProfilePath(2);
        QVERIFY(writeFile(broken, "proxies: [ {name: x\n"));
        // A broken profile yields a non-empty error text rather than a failed call.
        const auto verdict = outcomeOf(m_controller->validateConfig(broken)).value;
        QVERIFY(verdict && !verdict->isEmpty());

        const auto config = outcomeOf(m_controller->getConfig(1));
        QVERIFY2(config.value, qPrintable(config.errorText()));
        // The parsed profile carries its rules under rules, with no key named rule.
        QVERIFY(!config.value->contains("rule"));
        QVERIFY((*config.value)["rules"] == Json::array({"DOMAIN-SUFFIX,example.com,DIRECT", "MATCH,Main"}));

        QVERIFY(writeFile(appPath().getProfilePath(3), "proxies: []\n"));
        const auto withoutRules = outcomeOf(m_controller->getConfig(3));
        QVERIFY2(withoutRules.value, qPrintable(withoutRules.errorText()));
        // A profile without rules still has the rules key, with a null value.
        QVERIFY(withoutRules.value->contains("rules") && (*withoutRules.value)["rules"].is_null());

        // Profile 99 was never written, so the call fails with an error text.
        const auto missing = outcomeOf(m_controller->getConfig(99));
        QVERIFY(!missing.value);
        QVERIFY(!missing.errorText().isEmpty());
    }

    void drivesALoadedConfiguration()
    {
        loadConfiguration();
        const auto proxies = outcomeOf(m_controller->getProxies()).value;
        QVERIFY(proxies && proxies->all.contains("Main"));
        QVERIFY(proxies->proxies.contains("only"));
        QCOMPARE(
            outcomeOf(m_controller->changeProxy(ChangeProxyParams{.groupName = "Main", .proxyName = "only"})).value,
            std::optional<QString>(QString()));
        const auto unknown =
            outcomeOf(m_controller->changeProxy(ChangeProxyParams{.groupName = "Main", .proxyName = "ghost"})).value;
        // A proxy named ghost is not in group Main, so the change is refused with a text.
        QVERIFY(unknown && !unknown->isEmpty());

        // Only the mixed port and the mode are set; the other fields stay at their defaults.
        UpdateParams live;
        live.mixedPort = m_mixedPort;
        live.mode = Mode::global;
        QCOMPARE(outcomeOf(m_controller->updateConfig(live)).value, std::optional<QString>(QString()));
        QCOMPARE(outcomeOf(m_controller->startListener()).value, std::optional<bool>(true));
        QCOMPARE(outcomeOf(m_controller->stopListener()).value, std::optional<bool>(true));

        const auto traffic = outcomeOf(m_controller->getTraffic(false)).value;
        QVERIFY(traffic);
        QVERIFY(outcomeOf(m_controller->getTotalTraffic(true)).value);
        m_controller->resetTraffic();
        m_controller->closeConnections();
        m_controller->resetConnections();

        // Asks for the delay of proxy only against a loopback address; the test checks only that
        // some value came back, not what it is.
        const auto delay = outcomeOf(m_controller->getDelay("http://127.0.0.1:9/generate_204", "only"));
        QVERIFY2(delay.value, qPrintable(delay.errorText()));
        QCOMPARE(delay.value->name, QStringLiteral("only"));
        QCOMPARE(delay.value->url, QStringLiteral("http://127.0.0.1:9/generate_204"));
        QVERIFY(delay.value->value.has_value());

        QCOMPARE(outcomeOf(m_controller->getExternalProviders()).value,
                 std::optional<QList<ExternalProvider>>(QList<ExternalProvider>{}));
        // The outer optional says the call worked; the inner one is empty because the profile
        // names no provider called nothing.
        const auto provider = outcomeOf(m_controller->getExternalProvider("nothing"));
        QVERIFY2(provider.value, qPrintable(provider.errorText()));
        QVERIFY(!provider.value->has_value());
        // No download address in the configuration: the core says so, and nothing goes to the network.
        const auto update =
            outcomeOf(m_controller->updateGeoData(UpdateGeoDataParams{.geoType = "MMDB", .geoName = "GEOIP.metadb"}))
                .value;
        QVERIFY(update && !update->isEmpty());

        QVERIFY(writeFile(m_core->homeFile("scratch.txt"), "x"));
        QCOMPARE(outcomeOf(m_controller->deleteFile(m_core->homeFile("scratch.txt"))).value,
                 std::optional<QString>(QString()));
        QVERIFY(!QFileInfo::exists(m_core->homeFile("scratch.txt")));

        // value_or(0) turns a failed call into a failed check as well.
        QVERIFY(outcomeOf(m_controller->getMemory()).value.value_or(0) > 0);
        QCOMPARE(outcomeOf(m_controller->requestGc()).value, std::optional<bool>(true));
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
    }

    void logEventsFollowTheLogSwitch()
    {
        // The recorder exists before the log switch is turned on, so it catches the log lines from
        // the configuration load.
        EventRecorder events;
        initialise();
        m_controller->startLog();
        loadConfiguration();
        QVERIFY(QTest::qWaitFor([&] { return !events.logs.isEmpty(); }, 10000));
        QVERIFY(!events.logs.first().payload.isEmpty());

        // Requests are answered in order, and the core's log lines of a request come before its reply: once the
        // reply is in and the hub has dispatched, nothing more can arrive for it.
        m_controller->stopLog();
        // This round trip is answered only after any log lines the core sent before stopping;
        // processEvents then lets the hub dispatch them before the count is taken.
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
        QCoreApplication::processEvents();
        const qsizetype before = events.logs.size();
        QCOMPARE(outcomeOf(m_controller->setupConfig(SetupParams{})).value, std::optional<QString>(QString()));
        QCoreApplication::processEvents();
        // Nothing came from the setup, because logging was off while it ran.
        QCOMPARE(events.logs.size(), before);
    }

    void buildsGroupsFromTheCoresProxies()
    {
        loadConfiguration();
        // Replaces the builder, so the groups come from this function: one Selector group for each
        // name in all that equals the entry for Main in the selected map.
        m_controller->setGroupsBuilder([](ComputeGroupsState state) -> QCoro::Task<QList<Group>> {
            QList<Group> groups;
            for (const QString &name : state.proxiesData.all) {
                if (name == state.selectedMap.value("Main"))
                    groups.append(
                        Group{.type = GroupType::Selector, .now = name, .testUrl = state.defaultTestUrl, .name = name});
            }
            co_return groups;
        });
        // The selected map sends Main to Main, so the builder makes a single group named Main,
        // carrying the test address passed as its default.
        const auto groups =
            outcomeOf(m_controller->getProxiesGroups("http://t", {}, {{"Main", "Main"}}, ProxiesSortType::none));
        QVERIFY2(groups.value, qPrintable(groups.errorText()));
        QCOMPARE(groups.value->size(), 1);
        QCOMPARE(groups.value->first().testUrl, std::optional<QString>("http://t"));
    }

    void aCrashReachesTheListener()
    {
        EventRecorder events;
        QCOMPARE(outcomeOf(m_controller->crash()).value, std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([&] { return !events.crashes.isEmpty(); }, 10000));
        // The crash text is the core's own, passed through the link unchanged.
        QCOMPARE(events.crashes.first(), QStringLiteral("the core was asked to crash"));
        // The core is gone; the link does not go on counting it as connected.
        QVERIFY(QTest::qWaitFor([&] { return !m_controller->isCompleted(); }, 10000));
    }

    // A long load is no lost core: the core's reader answers the heartbeat while the load runs, for as many beats
    // as it lasts. The silence allowed is a second, which a reader left free answers within also on a loaded machine.
    void aLongLoadIsNotTakenForALostCore()
    {
        CoreServiceOptions options;
        options.heartbeatInterval = 50ms;
        // At a 50ms beat, 20 silent beats allow a second of silence, the limit named in the
        // comment above.
        options.silentBeatsLimit = 20;
        // The old core is ended before the new fixture starts its own.
        m_core.reset();
        m_core = std::make_unique<RealCoreFixture>([this](int code) { m_geoExit = code; }, std::move(options));
        m_controller = &m_core->core();
        const QString failure = m_core->preload();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        EventRecorder events;
        const QString path = m_core->homeFile("large.yaml");
        // The profile is large enough that the load lasts for many beats.
        QVERIFY(writeFile(path, largeProfileYaml(90000, 10, 10)));
        QElapsedTimer clock;
        clock.start();
        const auto verdict = outcomeOf(m_controller->validateConfig(path)).value;
        QVERIFY(verdict);
        QCOMPARE(*verdict, QString());
        qInfo("the load took %lld ms", clock.elapsed());
        QVERIFY(events.crashes.isEmpty());
        QVERIFY(m_controller->isCompleted());
        // The heartbeat went on through the load.
        QVERIFY(clock.elapsed() > 4 * 50);
    }

    // A core held back for seconds at a time while it loads a profile of ten thousand lines and serves its lines
    // is slow, not lost; stopped for good, it is lost within seconds.
    void aHeldBackCoreIsSlowNotLost()
    {
        EventRecorder events;
        initialise();
        QVERIFY(writeFile(m_core->homeFile("config.yaml"), "mixed-port: " + QByteArray::number(m_mixedPort) + "\n" +
                                                               largeProfileYaml(10000, 100, 2000)));
        // Exactly one core process must be running, so the signals reach the right process.
        const QList<qint64> cores = coreProcessIds();
        QCOMPARE(cores.size(), 1);
        {
            // Held for 3s, then let go for 300ms, over and over, until this block ends.
            HeldBackProcess heldBack(cores[0], 3s, 300ms);
            QElapsedTimer clock;
            clock.start();
            const SetupParams setup{.selectedMap = {}, .testUrl = "http://127.0.0.1:9/generate_204"};
            QCOMPARE(outcomeOf(m_controller->setupConfig(setup)).value, std::optional<QString>(QString()));
            // More than ten thousand proxies shows the whole profile was loaded despite the holds.
            QVERIFY(outcomeOf(m_controller->getProxies()).value->all.size() > 10000);
            qInfo("the held-back load took %lld ms", clock.elapsed());
            // Some holds more, whatever the load took.
            QTest::qWait(10000);
        }
        QVERIFY2(events.crashes.isEmpty(), qPrintable(events.crashes.value(0)));
        QVERIFY(m_controller->isCompleted());
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));

        ::kill(pid_t(cores[0]), SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        // The wait can last up to 30s, but the check below requires the loss to be noticed within
        // 10s.
        QTRY_VERIFY_WITH_TIMEOUT(!events.crashes.isEmpty(), 30000);
        qInfo("the core's loss was noticed after %lld ms", clock.elapsed());
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!m_controller->isCompleted());
    }

    void shutsDownAndStartsAgain()
    {
        initialise();
        // Shutting down ends the link, so the controller no longer counts as completed.
        outcomeOf(m_controller->shutdown(true));
        QVERIFY(!m_controller->isCompleted());
        // preload starts a new core process on the same controller.
        const auto restarted = outcomeOf(m_controller->preload());
        QVERIFY2(restarted.value, qPrintable(restarted.errorText()));
        QVERIFY(m_controller->isCompleted());
        // A new core process: not initialised until told.
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(false));
        initialise();
        QCOMPARE(outcomeOf(m_controller->isInit()).value, std::optional<bool>(true));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_core_real, CoreRealTest)
#include "tst_core_real.moc"
