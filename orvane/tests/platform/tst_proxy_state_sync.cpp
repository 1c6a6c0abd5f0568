// What the proxy-state sync asks of the "proxy" channel for each change of the proxy state, and the whole
// road from the settings and run-time cells to the operating system's setting and back.
#include "json_compare.h"
#include "platform/proxy_state_sync.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "providers/app_state_providers.h"
#include "providers/settings_providers.h"
#include "providers/state_container.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>

using namespace platform;

class ProxyStateSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsForStateChanges_data();
    void callsForStateChanges();
    void followsTheCellsAndGivesTheSettingBack();
    void firstStateAfterACrashGivesTheSettingBack();
};

namespace {

// The channel's calls as text: "StopProxy", "StartProxy <port> <bypass joined by a comma>".
class RecordingChannel final : public ProxyChannel
{
public:
    // Records the call before its first suspension and reports success, so each call is in the
    // list by the time the caller's update returns, and the sync never sees a failure. An empty
    // bypass list joins to nothing and leaves a trailing space after the port.
    QCoro::Task<bool> startProxy(int port, QStringList bypassDomain) override
    {
        calls << QStringLiteral("StartProxy %1 %2").arg(port).arg(bypassDomain.join(QLatin1Char(',')));
        co_return true;
    }
    QCoro::Task<bool> stopProxy() override
    {
        calls << QStringLiteral("StopProxy");
        co_return true;
    }

    QStringList calls;
};

// Builds a state with the bypass list "*.example.com" and port 7890 unless given, so state(true,
// true) is recorded as "StartProxy 7890 *.example.com", the `start` string of the data rows.
ProxyState state(bool isStart, bool systemProxy, QList<QString> bypass = {QStringLiteral("*.example.com")},
                 qint64 port = 7890)
{
    return ProxyState{.isStart = isStart, .systemProxy = systemProxy, .bassDomain = std::move(bypass), .port = port};
}

// The proxy state as the application derives it: running while the run time is set, the switch and the
// bypass list of the network settings, the mixed port of the core-configuration patch.
const Provider<ProxyState> proxyStateOfCells{"proxyStateOfCells", Lifetime::autoDispose, [](Ref &ref) {
                                                 // Every cell read here is watched, so a change of
                                                 // the run time, the network settings or the
                                                 // core-configuration patch recomputes the state.
                                                 // Only whether the run time holds a value counts
                                                 // toward isStart.
                                                 const NetworkProps network = ref.watch(networkSettingProvider);
                                                 return ProxyState{
                                                     .isStart = ref.watch(runTimeProvider).has_value(),
                                                     .systemProxy = network.systemProxy,
                                                     .bassDomain = network.bypassDomain,
                                                     .port = ref.watch(patchKelvoConfigProvider).mixedPort,
                                                 };
                                             }};

const Json usersOwnSetting = RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {});

bool pointsAtCore(const Json &setting, int port)
{
    return setting.value("mode", "") == "manual" &&
           setting.value("server", "") == QStringLiteral("127.0.0.1:%1").arg(port).toStdString();
}

// Replaces the network settings by a copy that differs only in the switch, which makes
// proxyStateOfCells recompute.
void setSwitch(ProviderContainer &container, bool on)
{
    container.notifier(networkSettingProvider).update([on](const NetworkProps &props) {
        return props.copyWith([on](NetworkProps &p) { p.systemProxy = on; });
    });
}

void setRunning(ProviderContainer &container, bool running)
{
    // Only the presence of a value matters to proxyStateOfCells, so 0 stands for any running time.
    container.notifier(runTimeProvider).setState(running ? std::optional<qint64>(0) : std::nullopt);
}

// One application run: the cells, the channel over the recorded system and the sync wired to the cells.
struct Run
{
    // The channel is built before the sync, which keeps a reference to it. FireImmediately::yes
    // hands the first state (not running) to the sync during construction, which is why every run
    // begins with "StopProxy".
    Run(const std::shared_ptr<RecordedProxySetting> &system, const QString &journal)
    {
        SystemProxyStores stores;
        stores.push_back(std::make_unique<RecordingProxyStore>(QStringLiteral("desktop"), system));
        channel = std::make_unique<SystemProxyChannel>(std::move(stores), journal);
        sync = std::make_unique<ProxyStateSync>(*channel);
        subscription = container.listen(
            proxyStateOfCells, [this](const ProxyState &next) { sync->update(next); }, FireImmediately::yes);
    }

    ProviderContainer container;
    std::unique_ptr<SystemProxyChannel> channel;
    std::unique_ptr<ProxyStateSync> sync;
    // Members are destroyed in reverse order, so the subscription ends before the sync and the
    // channel go, and no state reaches a destroyed sync.
    Subscription subscription;
};

} // namespace

void ProxyStateSyncTest::callsForStateChanges_data()
{
    QTest::addColumn<QList<ProxyState>>("states");
    QTest::addColumn<QStringList>("calls");

    const QString start = QStringLiteral("StartProxy 7890 *.example.com");
    const QString stop = QStringLiteral("StopProxy");
    // The sync has no earlier state to compare with, so the first state is sent even though
    // nothing ran.
    QTest::newRow("start-up with the switch on: the proxy does not run yet")
        << QList<ProxyState>{state(false, true)} << QStringList{stop};
    QTest::newRow("switch on, the proxy starts and stops")
        << QList<ProxyState>{state(false, true), state(true, true), state(false, true)}
        << QStringList{stop, start, stop};
    // With the switch off, a running proxy still yields "StopProxy": both isStart and systemProxy
    // must hold for a start.
    QTest::newRow("switch flipped while the proxy runs")
        << QList<ProxyState>{state(true, false), state(true, true), state(true, false)}
        << QStringList{stop, start, stop};
    QTest::newRow("an equal state sends nothing")
        << QList<ProxyState>{state(false, true), state(false, true), state(true, true), state(true, true)}
        << QStringList{stop, start};
    QTest::newRow("the bypass list changes while both are on")
        << QList<ProxyState>{state(true, true),
                             state(true, true, {QStringLiteral("a.example"), QStringLiteral("*.example.com")})}
        << QStringList{start, QStringLiteral("StartProxy 7890 a.example,*.example.com")};
    // The second state differs only in the bypass list, and it is sent again as "StopProxy". So a
    // change of any field sends a call, and only a fully equal state is dropped.
    QTest::newRow("the bypass list changes while off")
        << QList<ProxyState>{state(false, true), state(false, true, {QStringLiteral("a.example")})}
        << QStringList{stop, stop};
    QTest::newRow("the port changes while both are on")
        << QList<ProxyState>{state(true, true), state(true, true, {QStringLiteral("*.example.com")}, 7891)}
        << QStringList{start, QStringLiteral("StartProxy 7891 *.example.com")};
    // The port 65536 + 7890 does not fit the channel's port range and is sent as 0. The empty
    // bypass list leaves a trailing space after it.
    QTest::newRow("a port out of range goes as 0, which the channel refuses")
        << QList<ProxyState>{state(true, true, {}, 65536 + 7890)} << QStringList{QStringLiteral("StartProxy 0 ")};
}

void ProxyStateSyncTest::callsForStateChanges()
{
    QFETCH(QList<ProxyState>, states);
    QFETCH(QStringList, calls);
    // A fresh channel and sync for each row, so the first state of each row is a first state.
    RecordingChannel channel;
    ProxyStateSync sync(channel);
    for (const ProxyState &next : states)
        sync.update(next);
    // Compared right after the loop without waiting. This relies on RecordingChannel recording
    // each call before update returns.
    QCOMPARE(channel.calls, calls);
}

void ProxyStateSyncTest::followsTheCellsAndGivesTheSettingBack()
{
    TempFolder folder;
    const QString journal = folder.filePath(QStringLiteral("system_proxy_journal.json"));
    const auto system = std::make_shared<RecordedProxySetting>();
    system->setting = usersOwnSetting;
    Run run(system, journal);
    // The first state (not running) leaves the user's own proxy alone: there is nothing of ours to give back.
    COMPARE_JSON(system->setting, usersOwnSetting);
    QVERIFY(system->writes.isEmpty());

    setRunning(run.container, true);
    // QTRY_VERIFY runs the event loop until the channel's asynchronous work lands. The port 7890
    // and the pointing after only setRunning rely on the cells starting with the switch on and the
    // mixed port at 7890.
    QTRY_VERIFY(pointsAtCore(system->setting, 7890));
    setSwitch(run.container, false);
    QTRY_VERIFY(system->setting == usersOwnSetting);
    setSwitch(run.container, true);
    QTRY_VERIFY(pointsAtCore(system->setting, 7890));
    setRunning(run.container, false);
    QTRY_VERIFY(system->setting == usersOwnSetting);
    // Once the user's setting is back, the journal has nothing left to hold and is removed.
    QVERIFY(!QFile::exists(journal));

    // Exit clears the operating system's proxy while the proxy still runs.
    setRunning(run.container, true);
    QTRY_VERIFY(pointsAtCore(system->setting, 7890));
    // Goes straight to the channel, not through the sync, as the exit path does, and waits for the
    // result.
    QVERIFY(QCoro::waitFor(run.channel->stopProxy()));
    COMPARE_JSON(system->setting, usersOwnSetting);
    QVERIFY(!QFile::exists(journal));
}

void ProxyStateSyncTest::firstStateAfterACrashGivesTheSettingBack()
{
    TempFolder folder;
    const QString journal = folder.filePath(QStringLiteral("system_proxy_journal.json"));
    const auto system = std::make_shared<RecordedProxySetting>();
    system->setting = usersOwnSetting;
    {
        // The inner scope ends the run without any stopProxy, so the setting is left pointing at
        // the core and the journal keeps the user's setting.
        Run crashed(system, journal);
        setRunning(crashed.container, true);
        QTRY_VERIFY(pointsAtCore(system->setting, 7890));
        // Killed: nothing runs on the way out.
    }
    QVERIFY(pointsAtCore(system->setting, 7890));
    QVERIFY(QFile::exists(journal));

    // The new run's first state sends "StopProxy". The fresh channel reads the journal left behind
    // and restores the setting from it.
    Run next(system, journal);
    QTRY_VERIFY(system->setting == usersOwnSetting);
    QVERIFY(!QFile::exists(journal));
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_proxy_state_sync, ProxyStateSyncTest)
#include "tst_proxy_state_sync.moc"
