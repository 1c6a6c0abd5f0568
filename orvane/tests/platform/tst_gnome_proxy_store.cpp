// GNOME's proxy setting through the real gsettings, stored by dconf under a session bus of the test's own:
// the user's own proxy comes back exactly after stop, exit and a crash of the application, and a setting
// that is not ours is never cleared.
#include "platform/gnome_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "private_session_bus.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

using namespace platform;

// Each test function gets a PrivateSessionBus made in init() and destroyed in cleanup(), and every
// read and write of the proxy settings goes through the gsettings program rather than a library.
class GnomeProxyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void usersSettingComesBackExactly_data();
    void usersSettingComesBackExactly();
    void startUpWithoutJournalChangesNothing();
    void settingChangedByTheUserIsLeftAlone();
    void killedApplicationsSettingComesBackAtTheNextStart();
    void failsWhenTheSettingsCannotBeStored();

private:
    // Each call builds a new channel around a single GnomeProxyStore and the journal path. A
    // second call therefore behaves like a fresh application start that knows only what the
    // journal file holds.
    std::unique_ptr<SystemProxyChannel> makeChannel() const;
    // Waits at most 10 s and returns only the trimmed standard output. A failed or missing call
    // yields an empty string, so errors show up as a mismatch in a later comparison, not here.
    QString gsettings(const QStringList &arguments) const;
    // The value is GVariant text: strings carry their own single quotes ("'manual'"), while
    // numbers and booleans are bare ("3128", "true").
    void set(const QString &schema, const QString &key, const QString &value) const;
    // Lists every key of the proxy schema and of its child schemas. The tests compare this dump
    // before and after, so any key left changed shows up.
    QString all() const
    {
        return gsettings({QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")});
    }
    void makeUsersOwnProxy() const;

    // Absolute path found in initTestCase; every helper runs this executable.
    QString m_gsettings;
    std::unique_ptr<PrivateSessionBus> m_bus;
    // File under the bus's config home where the channel records what it changed. Tests expect it
    // to exist while the proxy is pointed and to be gone once the setting is given back.
    QString m_journal;
};

namespace {

const QString proxy = QStringLiteral("org.gnome.system.proxy");
const QString http = QStringLiteral("org.gnome.system.proxy.http");

} // namespace

// Skips the whole case when gsettings is not on PATH, since every check reads and writes through
// it.
void GnomeProxyStoreTest::initTestCase()
{
    m_gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (m_gsettings.isEmpty())
        QSKIP("gsettings is not installed");
}

void GnomeProxyStoreTest::init()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
    // list-keys prints nothing on standard output for an unknown schema, so the missing key makes
    // the test skip instead of fail.
    if (!gsettings({QStringLiteral("list-keys"), proxy}).contains(QStringLiteral("ignore-hosts")))
        QSKIP("the org.gnome.system.proxy schema is not installed");
    m_journal = m_bus->configHome() + QStringLiteral("/orvane/system_proxy_journal.json");
}

void GnomeProxyStoreTest::cleanup()
{
    // Ends this test's session bus; the next init() starts a new one.
    m_bus.reset();
}

std::unique_ptr<SystemProxyChannel> GnomeProxyStoreTest::makeChannel() const
{
    SystemProxyStores stores;
    stores.push_back(std::make_unique<GnomeProxyStore>(m_gsettings));
    return std::make_unique<SystemProxyChannel>(std::move(stores), m_journal);
}

QString GnomeProxyStoreTest::gsettings(const QStringList &arguments) const
{
    QProcess process;
    process.start(m_gsettings, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void GnomeProxyStoreTest::set(const QString &schema, const QString &key, const QString &value) const
{
    gsettings({QStringLiteral("set"), schema, key, value});
}

// A corporate proxy of the user's, with credentials and its own exceptions.
void GnomeProxyStoreTest::makeUsersOwnProxy() const
{
    set(http, QStringLiteral("host"), QStringLiteral("'proxy.corp.example'"));
    set(http, QStringLiteral("port"), QStringLiteral("3128"));
    set(http, QStringLiteral("use-authentication"), QStringLiteral("true"));
    set(http, QStringLiteral("authentication-user"), QStringLiteral("'alice'"));
    set(QStringLiteral("org.gnome.system.proxy.https"), QStringLiteral("host"), QStringLiteral("'proxy.corp.example'"));
    set(QStringLiteral("org.gnome.system.proxy.https"), QStringLiteral("port"), QStringLiteral("3129"));
    set(proxy, QStringLiteral("ignore-hosts"), QStringLiteral("['localhost', '*.corp.example', \"it's.example\"]"));
    set(proxy, QStringLiteral("mode"), QStringLiteral("'manual'"));
}

// With portChange 1, the second startProxy uses port 7891 and a shorter exception list. That row
// checks that stop restores the user's values rather than the first pointed state.
void GnomeProxyStoreTest::usersSettingComesBackExactly_data()
{
    QTest::addColumn<bool>("usersOwnProxy");
    QTest::addColumn<int>("portChange");
    QTest::newRow("no proxy of the user's") << false << 0;
    QTest::newRow("the user's own manual proxy") << true << 0;
    QTest::newRow("the user's own proxy, the port changed while on") << true << 1;
}

void GnomeProxyStoreTest::usersSettingComesBackExactly()
{
    QFETCH(bool, usersOwnProxy);
    QFETCH(int, portChange);
    if (usersOwnProxy)
        makeUsersOwnProxy();
    // The snapshot is taken before the channel exists, so it holds only the user's own setting.
    const QString before = all();
    const auto channel = makeChannel();

    QVERIFY(QCoro::waitFor(channel->startProxy(
        7890, {QStringLiteral("*.example.com"), QStringLiteral("192.168.*"), QStringLiteral("例子.中国")})));
    // A start while already pointed only moves the port; the journal still has to describe the
    // user's original setting.
    if (portChange)
        QVERIFY(QCoro::waitFor(channel->startProxy(7890 + portChange, {QStringLiteral("*.example.com")})));
    // For example "7891" in the port-change row. gsettings prints integers without quotes.
    const QString port = QString::number(7890 + portChange);
    QCOMPARE(gsettings({QStringLiteral("get"), proxy, QStringLiteral("mode")}), QStringLiteral("'manual'"));
    for (const char *protocol : {"http", "https", "ftp", "socks"}) {
        const QString schema = proxy + QLatin1Char('.') + QLatin1String(protocol);
        QCOMPARE(gsettings({QStringLiteral("get"), schema, QStringLiteral("host")}), QStringLiteral("'127.0.0.1'"));
        QCOMPARE(gsettings({QStringLiteral("get"), schema, QStringLiteral("port")}), port);
    }
    const QString ignored = gsettings({QStringLiteral("get"), proxy, QStringLiteral("ignore-hosts")});
    QVERIFY2(ignored.startsWith(QStringLiteral("['*.example.com', ")), qPrintable(ignored));
    for (const char *local : {"'localhost'", "'127.0.0.0/8'", "'10.0.0.0/8'", "'172.16.0.0/12'", "'::1'"})
        QVERIFY2(ignored.contains(QLatin1String(local)), qPrintable(ignored));
    // Checked only without a port change, because the second start passes only "*.example.com".
    if (!portChange)
        QVERIFY2(ignored.contains(QStringLiteral("'192.168.0.0/16', '例子.中国'")), qPrintable(ignored));
    QVERIFY(QFile::exists(m_journal));

    // Stop and exit alike send "StopProxy".
    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    // Exact equality with the snapshot, credentials and the quoted "it's.example" exception
    // included.
    QCOMPARE(all(), before);
    QVERIFY(!QFile::exists(m_journal));
}

// A first stop with no journal must not touch the user's manual proxy, since there is nothing
// recorded to give back.
void GnomeProxyStoreTest::startUpWithoutJournalChangesNothing()
{
    makeUsersOwnProxy();
    const QString before = all();
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    QCOMPARE(all(), before);
}

// The user switches to automatic configuration while the application is pointed. The store must
// notice the foreign value and keep it, yet still drop the journal.
void GnomeProxyStoreTest::settingChangedByTheUserIsLeftAlone()
{
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    set(proxy, QStringLiteral("autoconfig-url"), QStringLiteral("'http://wpad.corp.example/proxy.pac'"));
    set(proxy, QStringLiteral("mode"), QStringLiteral("'auto'"));
    const QString changed = all();

    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    // Compared with the user's new state, not with the state before the start.
    QCOMPARE(all(), changed);
    QVERIFY(!QFile::exists(m_journal));
}

// The probe program points the setting in its own process and prints "pointed". SIGKILL then ends
// it without any stop, leaving the pointed setting and the journal behind.
void GnomeProxyStoreTest::killedApplicationsSettingComesBackAtTheNextStart()
{
    makeUsersOwnProxy();
    const QString before = all();

    QProcess application;
    application.start(QCoreApplication::applicationDirPath() + QStringLiteral("/system_proxy_probe"),
                      {m_journal, QStringLiteral("7890"), QStringLiteral("gnome")});
    QVERIFY(application.waitForStarted());
    // Waits for a line or for the probe's exit, up to 20 s. A probe that dies early then fails at
    // the compare below instead of hanging.
    QTRY_VERIFY_WITH_TIMEOUT(application.canReadLine() || application.state() == QProcess::NotRunning, 20'000);
    QCOMPARE(application.readLine().trimmed(), QByteArray("pointed"));
    ::kill(pid_t(application.processId()), SIGKILL);
    QVERIFY(application.waitForFinished());
    QCOMPARE(gsettings({QStringLiteral("get"), http, QStringLiteral("host")}), QStringLiteral("'127.0.0.1'"));
    QVERIFY(QFile::exists(m_journal));

    // The next start's first state sends "StopProxy".
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    QCOMPARE(all(), before);
    QVERIFY(!QFile::exists(m_journal));
}

void GnomeProxyStoreTest::failsWhenTheSettingsCannotBeStored()
{
    // Without a session bus dconf cannot store a change, though gsettings reports none: the store reads back.
    makeUsersOwnProxy();
    const QString before = all();
    // The address is kept so it can be put back before any QVERIFY. A failing check returns early
    // and would otherwise leave later tests without a reachable bus.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // The only call made with the broken address. The result must be false because the store reads
    // back what it wrote and finds no change.
    const bool pointed = QCoro::waitFor(makeChannel()->startProxy(7890, {}));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(!pointed);
    // Read with the restored address, so it shows that nothing reached dconf.
    QCOMPARE(all(), before);
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_gnome_proxy_store, GnomeProxyStoreTest)
#include "tst_gnome_proxy_store.moc"
