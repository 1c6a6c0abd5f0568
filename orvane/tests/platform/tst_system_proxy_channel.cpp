// The proxy channel over in-memory stores: what it writes, what its journal keeps, and what it gives back
// after stop, exit and a crash.
#include "json_compare.h"
#include "platform/recording_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>

using namespace platform;

class SystemProxyChannelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init before every test, so each test gets a new folder, a journal path under
    // "state" in it, and a fresh recorded setting.
    void init();
    void stopGivesBackTheUsersSetting_data();
    void stopGivesBackTheUsersSetting();
    void stopWithoutJournalTouchesNothing();
    void nextStartAfterCrashGivesBack();
    void startAfterCrashKeepsTheSettingOfBeforeTheCrash();
    void settingChangedSinceIsNeverCleared();
    void settingChangedWhileOnIsTheOneGivenBack();
    void portChangeKeepsTheFirstSetting();
    void bypassKeepsLoopbackAndLocalNetworks();
    void unreadableStoreIsLeftAlone();
    void failedRestoreStaysInTheJournal();
    void failedPointingChangesNothingLater();
    void refusesPortsOutOfRange_data();
    void refusesPortsOutOfRange();
    void unreadableJournalIsMovedAsideAndNothingIsTouched();
    void journalIsUserOnly();
    void callsRunInTheOrderMade();

private:
    // Each call builds a separate channel over the same recorded setting and journal path. Two
    // channels stand for two runs of the application.
    std::unique_ptr<SystemProxyChannel> makeChannel() const;
    bool journalExists() const
    {
        return QFile::exists(m_journal);
    }

    // Replacing the pointer in init destroys the previous test's folder.
    std::unique_ptr<TempFolder> m_folder;
    QString m_journal;
    std::shared_ptr<RecordedProxySetting> m_system;
};

namespace {

// A manual proxy with its own bypass entry, so a restore must give back more than mode and server.
const Json usersOwn =
    RecordingProxyStore::manual(QStringLiteral("proxy.corp.example:3128"), {QStringLiteral("intranet.example")});

Json pointedAt(int port)
{
    return Json{{"mode", "manual"}, {"server", QStringLiteral("127.0.0.1:%1").arg(port).toStdString()}};
}

// Compares mode and server only. The bypass list written with the pointing is not checked here.
bool holds(const Json &setting, const Json &expected)
{
    return setting.value("mode", "") == expected.value("mode", "") &&
           setting.value("server", "") == expected.value("server", "");
}

} // namespace

void SystemProxyChannelTest::init()
{
    m_folder = std::make_unique<TempFolder>();
    m_journal = m_folder->filePath(QStringLiteral("state/system_proxy_journal.json"));
    m_system = std::make_shared<RecordedProxySetting>();
}

std::unique_ptr<SystemProxyChannel> SystemProxyChannelTest::makeChannel() const
{
    SystemProxyStores stores;
    stores.push_back(std::make_unique<RecordingProxyStore>(QStringLiteral("desktop"), m_system));
    return std::make_unique<SystemProxyChannel>(std::move(stores), m_journal);
}

void SystemProxyChannelTest::stopGivesBackTheUsersSetting_data()
{
    QTest::addColumn<QByteArray>("before");
    // Every row must come back whole, as the same Json, after a start and a stop.
    QTest::newRow("no proxy") << QByteArray(R"({"mode":"none"})");
    QTest::newRow("the user's own manual proxy") << QByteArray::fromStdString(usersOwn.dump());
    QTest::newRow("automatic configuration") << QByteArray(R"({"mode":"auto","url":"http://wpad.example/proxy.pac"})");
}

void SystemProxyChannelTest::stopGivesBackTheUsersSetting()
{
    QFETCH(QByteArray, before);
    m_system->setting = Json::parse(before.toStdString());
    const auto channel = makeChannel();

    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    QVERIFY(holds(m_system->setting, pointedAt(7890)));
    // The journal is written by the start, before any stop.
    QVERIFY(journalExists());

    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, Json::parse(before.toStdString()));
    QVERIFY(!journalExists());
}

void SystemProxyChannelTest::stopWithoutJournalTouchesNothing()
{
    // The first state of every start sends "StopProxy": it must not wipe the user's own proxy.
    m_system->setting = usersOwn;
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
    QVERIFY(m_system->writes.isEmpty());
    QVERIFY(!journalExists());
}

// The first channel is dropped without a stop. The second, over the same journal, restores the
// user's setting from it.
void SystemProxyChannelTest::nextStartAfterCrashGivesBack()
{
    m_system->setting = usersOwn;
    QVERIFY(QCoro::waitFor(makeChannel()->startProxy(7890, {})));
    // The run ends without a stop (killed); the setting still points at the dead port.
    QVERIFY(holds(m_system->setting, pointedAt(7890)));

    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
    QVERIFY(!journalExists());
}

// The second run's start finds the setting pointing at the dead port 7890 and keeps the journal's
// earlier setting, not that one. Its stop therefore gives back usersOwn.
void SystemProxyChannelTest::startAfterCrashKeepsTheSettingOfBeforeTheCrash()
{
    m_system->setting = usersOwn;
    QVERIFY(QCoro::waitFor(makeChannel()->startProxy(7890, {})));

    const auto next = makeChannel();
    QVERIFY(QCoro::waitFor(next->startProxy(7891, {})));
    QVERIFY(holds(m_system->setting, pointedAt(7891)));
    QVERIFY(QCoro::waitFor(next->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
}

// The recorded setting starts as mode "none", as journalIsUserOnly shows. The user replaces the
// pointing before the stop. The stop sees the setting no longer points at the core, writes
// nothing, and still removes the journal.
void SystemProxyChannelTest::settingChangedSinceIsNeverCleared()
{
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    const Json changedByUser = RecordingProxyStore::manual(QStringLiteral("192.168.1.5:8080"), {});
    m_system->setting = changedByUser;
    const qsizetype writes = m_system->writes.size();

    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, changedByUser);
    QCOMPARE(m_system->writes.size(), writes);
    QVERIFY(!journalExists());

    // The same after a crash: the next start's stop leaves it too.
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    m_system->setting = changedByUser;
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    COMPARE_JSON(m_system->setting, changedByUser);
}

void SystemProxyChannelTest::settingChangedWhileOnIsTheOneGivenBack()
{
    m_system->setting = usersOwn;
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    const Json changedByUser = RecordingProxyStore::manual(QStringLiteral("192.168.1.5:8080"), {});
    m_system->setting = changedByUser;

    // The second start finds a setting that is not the core's, so that setting becomes the one to
    // give back.
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {QStringLiteral("*.example.com")})));
    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, changedByUser);
}

void SystemProxyChannelTest::portChangeKeepsTheFirstSetting()
{
    m_system->setting = usersOwn;
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    // The setting found here points at 7890, which is the channel's own, so the journal keeps
    // usersOwn.
    QVERIFY(QCoro::waitFor(channel->startProxy(7891, {})));
    QVERIFY(holds(m_system->setting, pointedAt(7891)));
    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
}

void SystemProxyChannelTest::bypassKeepsLoopbackAndLocalNetworks()
{
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {QStringLiteral("*.example.com"), QStringLiteral("10.*")})));
    // Takes everything from the third space-separated field of the last write and splits it on
    // commas into the written bypass list.
    const QStringList bypass = m_system->writes.last().section(QLatin1Char(' '), 2).split(QLatin1Char(','));
    QCOMPARE(bypass.first(), QStringLiteral("*.example.com"));
    // The user's entries come first, and the local ranges follow.
    for (const char *local : {"localhost", "127.0.0.0/8", "::1", "172.16.0.0/12", "192.168.0.0/16", "*.local"})
        QVERIFY2(bypass.contains(QLatin1String(local)), local);
    QVERIFY(bypass.contains(QStringLiteral("10.*")));
    QVERIFY(!bypass.contains(QStringLiteral("10.0.0.0/8"))); // already there as "10.*"
}

void SystemProxyChannelTest::unreadableStoreIsLeftAlone()
{
    m_system->readable = false;
    const auto channel = makeChannel();
    // An unreadable store fails the start before any write or journal entry.
    QVERIFY(!QCoro::waitFor(channel->startProxy(7890, {})));
    QVERIFY(m_system->writes.isEmpty());
    QVERIFY(!journalExists());
}

void SystemProxyChannelTest::failedRestoreStaysInTheJournal()
{
    m_system->setting = usersOwn;
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    m_system->writable = false;
    // The restore write is refused, so the stop reports failure and the journal stays for a later
    // try.
    QVERIFY(!QCoro::waitFor(channel->stopProxy()));
    QVERIFY(journalExists());

    m_system->writable = true;
    // A later run's stop, with writing allowed again, completes the restore from the journal.
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
    QVERIFY(!journalExists());
}

void SystemProxyChannelTest::failedPointingChangesNothingLater()
{
    m_system->setting = usersOwn;
    m_system->writable = false;
    const auto channel = makeChannel();
    // The pointing write is refused, so the start fails and the setting is unchanged.
    QVERIFY(!QCoro::waitFor(channel->startProxy(7890, {})));
    COMPARE_JSON(m_system->setting, usersOwn);

    m_system->writable = true;
    // Afterwards a stop writes back nothing wrong, and no journal remains.
    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
    QVERIFY(!journalExists());
}

void SystemProxyChannelTest::refusesPortsOutOfRange_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -7890;
    QTest::newRow("above 65535") << 65536;
}

void SystemProxyChannelTest::refusesPortsOutOfRange()
{
    QFETCH(int, port);
    m_system->setting = usersOwn;
    // Each of 0, a negative port and 65536 fails the start before any write or journal entry.
    QVERIFY(!QCoro::waitFor(makeChannel()->startProxy(port, {})));
    COMPARE_JSON(m_system->setting, usersOwn);
    QVERIFY(m_system->writes.isEmpty());
    QVERIFY(!journalExists());
}

void SystemProxyChannelTest::unreadableJournalIsMovedAsideAndNothingIsTouched()
{
    // The truncated journal cannot be parsed. The setting points at the core, yet without a
    // readable journal it is left as it is, and the stop still reports success.
    m_system->setting = pointedAt(7890);
    m_folder->write(QStringLiteral("state/system_proxy_journal.json"), "{\"version\": 1, \"stores\": ");
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    COMPARE_JSON(m_system->setting, pointedAt(7890));
    QVERIFY(!journalExists());
    // The bad journal is renamed with a ".bad" suffix and keeps its bytes unchanged.
    QCOMPARE(m_folder->read(QStringLiteral("state/system_proxy_journal.json.bad")),
             QByteArray("{\"version\": 1, \"stores\": "));
}

void SystemProxyChannelTest::journalIsUserOnly()
{
    QVERIFY(QCoro::waitFor(makeChannel()->startProxy(7890, {})));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // All group and other permission bits must be clear on the journal.
    QCOMPARE(QFile::permissions(m_journal) & others, QFile::Permissions());
    const Json journal = Json::parse(m_folder->read(QStringLiteral("state/system_proxy_journal.json")).toStdString());
    // The journal keeps each store under its name, with the port it pointed at and the setting
    // found before, here the default mode "none".
    QCOMPARE(journal.at("stores").at("desktop").at("port").get<int>(), 7890);
    COMPARE_JSON(journal.at("stores").at("desktop").at("previous"), Json({{"mode", "none"}}));
}

void SystemProxyChannelTest::callsRunInTheOrderMade()
{
    m_system->setting = usersOwn;
    const auto channel = makeChannel();
    // Fired without waiting, as the proxy manager does.
    channel->startProxy(7890, {});
    channel->stopProxy();
    channel->startProxy(7891, {});
    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    COMPARE_JSON(m_system->setting, usersOwn);
    // Four writes: point, restore, point, restore.
    QCOMPARE(m_system->writes.size(), 4);
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_system_proxy_channel, SystemProxyChannelTest)
#include "tst_system_proxy_channel.moc"
