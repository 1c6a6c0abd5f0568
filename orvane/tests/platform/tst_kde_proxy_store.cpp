// KDE's proxy setting in a kioslaverc of the test's own: only the proxy keys change, the file comes back
// byte for byte, a setting the user changed is left alone, and KDE programs are told to read the file again.
#include "platform/kde_proxy_store.h"
#include "platform/system_proxy_channel.h"
#include "private_session_bus.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

using namespace platform;

// One private session bus serves all tests. init() only removes the kioslaverc and the journal,
// and resets the signal count.
class KdeProxyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fileComesBackByteForByte_data();
    void fileComesBackByteForByte();
    void startUpWithoutJournalChangesNothing();
    void settingChangedByTheUserIsLeftAlone();
    void killedApplicationsSettingComesBackAtTheNextStart();

public Q_SLOTS:
    // Counts the reparseSlaveConfiguration signals seen on the session bus. Each change of the
    // file by the store is expected to send one.
    void reparseRequested()
    {
        ++m_reparseRequests;
    }

private:
    std::unique_ptr<SystemProxyChannel> makeChannel() const;
    QByteArray file() const;
    void writeFile(const QByteArray &content) const;

    std::unique_ptr<PrivateSessionBus> m_bus;
    // The kioslaverc inside the bus's config home, edited by the store in place of the user's real
    // one.
    QString m_kioslaverc;
    QString m_journal;
    int m_reparseRequests = 0;
};

namespace {

// A user's file: a corporate proxy with its own exceptions, among other groups.
const QByteArray usersFile = "[$Version]\n"
                             "update_info=kioslave.upd:kioslave-5.0\n"
                             "\n"
                             "[Proxy Settings]\n"
                             "NoProxyFor=.corp.example,10.0.0.0/8\n"
                             "ProxyType=1\n"
                             "httpProxy = http://proxy.corp.example 3128\n"
                             "socksProxy=\n"
                             "\n"
                             "[UserAgent]\n"
                             "SendUserAgent=true\n";

} // namespace

void KdeProxyStoreTest::initTestCase()
{
    // One bus for the whole test: the process keeps its first session-bus connection.
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
    m_kioslaverc = m_bus->configHome() + QStringLiteral("/kioslaverc");
    m_journal = m_bus->configHome() + QStringLiteral("/orvane/system_proxy_journal.json");
    // An empty service name matches any sender. If the subscription fails, every test is aborted
    // here.
    QVERIFY(QDBusConnection::sessionBus().connect(
        QString(), QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
        QStringLiteral("reparseSlaveConfiguration"), this, SLOT(reparseRequested())));
}

void KdeProxyStoreTest::init()
{
    // Each test starts with no kioslaverc and no journal.
    QFile::remove(m_kioslaverc);
    QFile::remove(m_journal);
    m_reparseRequests = 0;
}

std::unique_ptr<SystemProxyChannel> KdeProxyStoreTest::makeChannel() const
{
    SystemProxyStores stores;
    stores.push_back(std::make_unique<KdeProxyStore>(m_kioslaverc));
    return std::make_unique<SystemProxyChannel>(std::move(stores), m_journal);
}

QByteArray KdeProxyStoreTest::file() const
{
    QFile kioslaverc(m_kioslaverc);
    // "<absent>" lets a missing file compare equal to the "no file" row's value, proving that stop
    // deletes a file the store created.
    return kioslaverc.open(QIODevice::ReadOnly) ? kioslaverc.readAll() : QByteArray("<absent>");
}

void KdeProxyStoreTest::writeFile(const QByteArray &content) const
{
    QFile kioslaverc(m_kioslaverc);
    QVERIFY(kioslaverc.open(QIODevice::WriteOnly));
    // WriteOnly without Append replaces any earlier content.
    kioslaverc.write(content);
}

void KdeProxyStoreTest::fileComesBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("no file") << QByteArray("<absent>");
    QTest::newRow("the user's own manual proxy among other groups") << usersFile;
    QTest::newRow("a file without the group") << QByteArray("[UserAgent]\nSendUserAgent=false\n");
}

void KdeProxyStoreTest::fileComesBackByteForByte()
{
    QFETCH(QByteArray, before);
    // The "no file" row writes nothing, so the store must create the file itself.
    if (before != "<absent>")
        writeFile(before);
    const auto channel = makeChannel();

    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {QStringLiteral("*.example.com"), QStringLiteral("192.168.*")})));
    const QByteArray pointed = file();
    for (const char *line :
         {"ProxyType=1\n", "httpProxy=http://127.0.0.1 7890\n", "httpsProxy=http://127.0.0.1 7890\n",
          "ftpProxy=http://127.0.0.1 7890\n", "socksProxy=socks://127.0.0.1 7890\n", "ReversedException=false\n"})
        QVERIFY2(pointed.contains(line), pointed.constData());
    QVERIFY2(pointed.contains("NoProxyFor=*.example.com,192.168.0.0/16,localhost,127.0.0.0/8,::1,10.0.0.0/8,"),
             pointed.constData());
    // The store must edit the existing group, not append a second "[Proxy Settings]".
    QVERIFY2(pointed.count("[Proxy Settings]") == 1, pointed.constData());
    if (before.contains("[UserAgent]"))
        QVERIFY(pointed.contains("[UserAgent]\n"));
    // QTRY because the signal arrives asynchronously over the bus.
    QTRY_COMPARE(m_reparseRequests, 1);

    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    // Byte equality covers details a rewrite would lose, such as "httpProxy = " with blanks and
    // the empty "socksProxy=" line.
    QCOMPARE(file(), before);
    // Restoring the file is a second change, so a second reparse is expected.
    QTRY_COMPARE(m_reparseRequests, 2);
}

// With no journal, a first stop must leave the user's file untouched.
void KdeProxyStoreTest::startUpWithoutJournalChangesNothing()
{
    writeFile(usersFile);
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    QCOMPARE(file(), usersFile);
}

void KdeProxyStoreTest::settingChangedByTheUserIsLeftAlone()
{
    writeFile(usersFile);
    const auto channel = makeChannel();
    QVERIFY(QCoro::waitFor(channel->startProxy(7890, {})));
    // The user picks automatic detection in System Settings.
    QByteArray changed = file();
    // The user's switch to automatic detection. The pointed proxy lines stay in the file, and stop
    // must leave all of them as the user now has them.
    changed.replace("ProxyType=1\n", "ProxyType=3\n");
    writeFile(changed);

    QVERIFY(QCoro::waitFor(channel->stopProxy()));
    QCOMPARE(file(), changed);
}

void KdeProxyStoreTest::killedApplicationsSettingComesBackAtTheNextStart()
{
    writeFile(usersFile);
    QProcess application;
    // Unlike the GNOME case, the probe also needs the kioslaverc path to edit.
    application.start(QCoreApplication::applicationDirPath() + QStringLiteral("/system_proxy_probe"),
                      {m_journal, QStringLiteral("7890"), QStringLiteral("kde"), m_kioslaverc});
    QVERIFY(application.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(application.canReadLine() || application.state() == QProcess::NotRunning, 20'000);
    QCOMPARE(application.readLine().trimmed(), QByteArray("pointed"));
    ::kill(pid_t(application.processId()), SIGKILL);
    QVERIFY(application.waitForFinished());
    // After SIGKILL no stop ran, so the file is still pointed.
    QVERIFY(file().contains("httpProxy=http://127.0.0.1 7890\n"));

    // A fresh channel gives back the exact bytes recorded by the killed process and removes the
    // journal.
    QVERIFY(QCoro::waitFor(makeChannel()->stopProxy()));
    QCOMPARE(file(), usersFile);
    QVERIFY(!QFile::exists(m_journal));
}

ORVANE_QTEST_GUILESS_MAIN(tst_platform_kde_proxy_store, KdeProxyStoreTest)
#include "tst_kde_proxy_store.moc"
