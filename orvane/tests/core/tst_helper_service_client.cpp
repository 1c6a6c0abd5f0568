// The application's helper-service client against local stand-ins of the helper: a server on a loopback port
// and a local socket that answers a canned reply (and records the request), one that accepts and never
// answers, and a service manager whose answers the test chooses.
#include "core/helper_service_client.h"
#include "support/refusing_port.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

namespace {

// The expected core SHA-256 given to every client: 64 lowercase hex characters that a ping answer
// must match byte for byte.
const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Answers every request on its port and its local socket with one canned reply, or never when silent; keeps
// the last request and counts the requests of each.
class FakeHelper : public QObject
{
public:
    explicit FakeHelper(bool silent = false) : silent(silent)
    {
        // Port 0 lets the system pick a free port; url() reads the bound port back.
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection; each gets the close call of its own socket type and
            // the counter of its transport.
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(
                    socket, [socket] { socket->disconnectFromHost(); }, portRequests);
        });
        localServer.listen(socketDirectory.filePath(QStringLiteral("helper.sock")));
        connect(&localServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = localServer.nextPendingConnection())
                serve(
                    socket, [socket] { socket->disconnectFromServer(); }, localSocketRequests);
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    }

    QString localSocket() const
    {
        return localServer.fullServerName();
    }

    // Sets the status and body for every later request; until then the answer is 200 with an empty
    // body.
    void reply(int status, const QByteArray &body)
    {
        replyStatus = status;
        replyBody = body;
    }

    QByteArray lastHead;
    QByteArray lastBody;
    // Counts requests over both transports; the next two count each transport on its own. Only
    // complete requests are counted, so a silent helper counts none.
    int requests = 0;
    int portRequests = 0;
    int localSocketRequests = 0;

private:
    // The counter is captured by reference; it is a member of this helper, so it stays valid as
    // long as the helper.
    void serve(QIODevice *socket, std::function<void()> close, int &counter)
    {
        connect(socket, &QIODevice::readyRead, this,
                [this, socket, close = std::move(close), &counter] { onData(socket, close, counter); });
    }

    // readyRead can fire several times per request, so bytes pile up in a buffer per socket until
    // the head and the whole body have arrived. A silent helper keeps reading but never answers,
    // so the client waits out its own time-out.
    void onData(QIODevice *socket, const std::function<void()> &close, int &counter)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0 || silent)
            return;
        const QByteArray head = buffer.left(headEnd);
        int length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // Header names are matched in lower case; 15 is the length of "content-length:", so
            // "Content-Length: 27" gives " 27", trimmed to 27.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // With a head ending at byte 100 and a length of 27, the request is complete only once 100
        // + 4 + 27 = 131 bytes are in.
        if (buffer.size() < headEnd + 4 + length)
            return;
        lastHead = head;
        lastBody = buffer.mid(headEnd + 4, length);
        ++requests;
        ++counter;
        // The reason phrase is arbitrary; "Connection: close" matches the close call that follows.
        socket->write("HTTP/1.1 " + QByteArray::number(replyStatus) +
                      " X\r\nContent-Type: text/plain\r\n"
                      "Content-Length: " +
                      QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody);
        close();
    }

    bool silent;
    QTcpServer server;
    // Declared before localServer, so the directory exists when the constructor listens in it, and
    // it is removed only after the server is destroyed.
    QTemporaryDir socketDirectory;
    QLocalServer localServer;
    QHash<QIODevice *, QByteArray> buffers;
    int replyStatus = 200;
    QByteArray replyBody;
};

// A service manager whose answers the test sets, counting queries and recording each install.
class FakeManager : public platform::HelperServiceManager
{
public:
    bool available() const override
    {
        return isAvailable;
    }
    // Pops answers while more than one remain, so the last one repeats: {other, other, running}
    // answers other, other, running, running and so on. front() is read, so states must never be
    // empty.
    QCoro::Task<platform::ServiceManagerState> query(const platform::HelperServiceLocation &) override
    {
        ++queries;
        if (states.size() > 1) {
            const platform::ServiceManagerState next = states.front();
            states.pop_front();
            co_return next;
        }
        co_return states.front();
    }
    // Records the removePresent flag, then swaps in afterInstall when one is set, so queries after
    // the install follow that sequence. The one output line, "install ran", is what the
    // registration test later sees as a warning.
    QCoro::Task<platform::InstallLaunch> install(const platform::HelperServiceLocation &, bool removePresent) override
    {
        installs.push_back(removePresent);
        if (!afterInstall.empty())
            states = afterInstall;
        co_return platform::InstallLaunch{installOk, {QStringLiteral("install ran")}};
    }

    bool isAvailable = true;
    std::deque<platform::ServiceManagerState> states{platform::ServiceManagerState::absent};
    std::deque<platform::ServiceManagerState> afterInstall;
    bool installOk = true;
    int queries = 0;
    std::vector<bool> installs;
};

} // namespace

class HelperServiceClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void callsGiveUpAfterTwoSecondsAgainstASilentHelper();
    void callsFailAtOnceWhenNothingListens();
    void pingNeedsExactlyTheDigest_data();
    void pingNeedsExactlyTheDigest();
    void startSendsPathArgAndSecretAsJson();
    void startAndStopNeedAnEmptyOkAnswer_data();
    void startAndStopNeedAnEmptyOkAnswer();
    void startAndStopGoOverTheLocalSocketWhenOneIsSet();
    void checkService_data();
    void checkService();
    void registerServiceWhenAlreadyUsableRunsNothing();
    void registerServiceWithoutTheHelperFileWarns();
    void registerServiceRemovesAPresentServiceAndWaitsForIt();
    void registerServiceFailsWhenTheServiceNeverRuns();
    void registerServiceFailsWhenTheElevationFailed();
    void authorizeCore();
    void withoutAServiceManagerNothingIsUsable();

private:
    // A client of the helper's port, with start and stop on `localSocket` (none: on the port too).
    std::unique_ptr<HelperServiceClient> makeClient(const QUrl &endpoint, std::unique_ptr<FakeManager> manager = {},
                                                    const QString &localSocket = {});

    // Holds the helper program and service file paths, so each test decides whether the helper
    // file exists.
    std::unique_ptr<QTemporaryDir> directory;
    QStringList warnings;
    // Points at the fake moved into the latest client, to read its installs and queries
    // afterwards; it does not own it, and it is null when that client has no manager.
    FakeManager *manager = nullptr;
};

void HelperServiceClientTest::init()
{
    // A fresh directory for each test: the helper file exists only where a test creates it.
    directory = std::make_unique<QTemporaryDir>();
    warnings.clear();
    manager = nullptr;
}

std::unique_ptr<HelperServiceClient>
HelperServiceClientTest::makeClient(const QUrl &endpoint, std::unique_ptr<FakeManager> fake, const QString &localSocket)
{
    // Settle and recheck delays of 1 ms keep the polling tests fast; warnings are collected for
    // comparison.
    HelperServiceClientSettings settings;
    settings.expectedCoreSha256 = digest;
    settings.endpoint = endpoint;
    settings.localSocketPath = localSocket;
    settings.settleDelay = std::chrono::milliseconds(1);
    settings.recheckInterval = std::chrono::milliseconds(1);
    settings.logWarning = [this](const QString &line) { warnings << line; };
    // The service name, the helper program and service file in the temporary directory, and the
    // core path that start sends as "path".
    HelperServicePaths paths{{QStringLiteral("TamskHelperService"),
                              directory->filePath(QStringLiteral("TamskHelperService.exe")),
                              directory->filePath(QStringLiteral("tamsk-helper.service"))},
                             QStringLiteral("C:\\Orvane\\TamskCore.exe")};
    // Taken before the move, since fake is empty afterwards.
    manager = fake.get();
    return std::make_unique<HelperServiceClient>(paths, std::move(fake), settings);
}

void HelperServiceClientTest::callsGiveUpAfterTwoSecondsAgainstASilentHelper()
{
    FakeHelper silent(true);
    auto client = makeClient(silent.url(), {}, silent.localSocket());
    const auto timed = [](QCoro::Task<bool> &&call) {
        QElapsedTimer timer;
        timer.start();
        const bool result = QCoro::waitFor(std::move(call));
        return std::pair{result, timer.elapsed()};
    };
    // The calls in a braced list run in order, so the three time-outs come one after another; each
    // must fail after at least 1900 ms and within 10 s.
    for (const auto &[result, elapsed] :
         {timed(client->pingHelper()), timed(client->startCoreByHelper(QStringLiteral("1"), QStringLiteral("s"))),
          timed(client->stopCoreByHelper())}) {
        QVERIFY(!result);
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    }
}

void HelperServiceClientTest::callsFailAtOnceWhenNothingListens()
{
    const RefusingPort refusing;
    // A port must have been obtained, or the calls below would go nowhere.
    QVERIFY(refusing.port() != 0);
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusing.port())));
    // Where the helper's local socket is missing, as on a machine without the helper.
    auto overLocalSocket = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusing.port())), {},
                                      directory->filePath(QStringLiteral("missing.sock")));
    // Each call ends before the time-out it would otherwise wait out (two seconds).
    const auto refused = [](QCoro::Task<bool> &&call) {
        QElapsedTimer timer;
        timer.start();
        const bool result = QCoro::waitFor(std::move(call));
        return !result && timer.elapsed() < 1900;
    };
    // The plain client has no local socket, so its ping and stop go to the refusing port.
    QVERIFY(refused(client->pingHelper()));
    QVERIFY(refused(client->stopCoreByHelper()));
    QVERIFY(refused(overLocalSocket->startCoreByHelper(QStringLiteral("1"), QStringLiteral("s"))));
    QVERIFY(refused(overLocalSocket->stopCoreByHelper()));
}

void HelperServiceClientTest::pingNeedsExactlyTheDigest_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("usable");
    // Only the exact lowercase digest with status 200 makes the helper usable; a line end, upper
    // case, another digest, an empty body, 404 or 201 all fail.
    QTest::newRow("the digest") << 200 << digest.toUtf8() << true;
    QTest::newRow("with a line end") << 200 << digest.toUtf8() + "\n" << false;
    QTest::newRow("upper case") << 200 << digest.toUpper().toUtf8() << false;
    QTest::newRow("another build") << 200 << QByteArray(64, 'f') << false;
    QTest::newRow("empty") << 200 << QByteArray() << false;
    QTest::newRow("not found") << 404 << digest.toUtf8() << false;
    QTest::newRow("other success status") << 201 << digest.toUtf8() << false;
}

void HelperServiceClientTest::pingNeedsExactlyTheDigest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, usable);
    FakeHelper helper;
    helper.reply(status, body);
    auto client = makeClient(helper.url());
    QCOMPARE(QCoro::waitFor(client->pingHelper()), usable);
    // The ping is a GET of /ping, whatever the answer.
    QVERIFY(helper.lastHead.startsWith("GET /ping HTTP/1.1\r\n"));
}

void HelperServiceClientTest::startSendsPathArgAndSecretAsJson()
{
    FakeHelper helper;
    helper.reply(200, {});
    auto client = makeClient(helper.url());
    QVERIFY(QCoro::waitFor(client->startCoreByHelper(QStringLiteral("41234"), QStringLiteral("link-secret"))));
    // Lowered so header-name case does not matter. Start is a POST of /start with a JSON body of
    // the core path, arg and secret in that order, a Host naming the port, a browser-like
    // User-Agent and no Origin.
    const QByteArray head = helper.lastHead.toLower();
    QVERIFY(head.startsWith("post /start http/1.1\r\n"));
    QVERIFY(head.contains("\r\ncontent-type: application/json"));
    QVERIFY(head.contains("\r\nhost: 127.0.0.1:" + QByteArray::number(helper.url().port())));
    QVERIFY(head.contains("\r\nuser-agent: mozilla/5.0 (windows nt 10.0; win64; x64)"));
    QVERIFY(!head.contains("\r\norigin:"));
    QCOMPARE(helper.lastBody,
             QByteArray(R"({"path":"C:\\Orvane\\TamskCore.exe","arg":"41234","secret":"link-secret"})"));
}

void HelperServiceClientTest::startAndStopNeedAnEmptyOkAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    // Start and stop succeed only on 200 with an empty body; a text body, 415 or 403 fails.
    QTest::newRow("empty") << 200 << QByteArray() << true;
    QTest::newRow("refusal text") << 200 << QByteArray("The SHA256 hash of the program requesting execution is: .")
                                  << false;
    QTest::newRow("unsupported type") << 415 << QByteArray() << false;
    QTest::newRow("forbidden") << 403 << QByteArray() << false;
}

void HelperServiceClientTest::startAndStopNeedAnEmptyOkAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    FakeHelper helper;
    helper.reply(status, body);
    auto client = makeClient(helper.url());
    QCOMPARE(QCoro::waitFor(client->startCoreByHelper(QStringLiteral("1"), QStringLiteral("s"))), success);
    QCOMPARE(QCoro::waitFor(client->stopCoreByHelper()), success);
    QVERIFY(helper.lastHead.startsWith("POST /stop HTTP/1.1\r\n"));

    // The same answers over the local socket: the start and stop make two requests there, and the
    // port url goes unused.
    auto overLocalSocket = makeClient(helper.url(), {}, helper.localSocket());
    QCOMPARE(QCoro::waitFor(overLocalSocket->startCoreByHelper(QStringLiteral("1"), QStringLiteral("s"))), success);
    QCOMPARE(QCoro::waitFor(overLocalSocket->stopCoreByHelper()), success);
    QCOMPARE(helper.localSocketRequests, 2);
}

// On Linux the helper serves start and stop on its local socket alone; the ping stays on the port.
void HelperServiceClientTest::startAndStopGoOverTheLocalSocketWhenOneIsSet()
{
#ifdef Q_OS_LINUX
    // On Linux the default socket path is the fixed one under /run.
    QCOMPARE(HelperServiceClientSettings().localSocketPath, QStringLiteral("/run/tamsk-helper/helper.sock"));
#endif
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    auto client = makeClient(helper.url(), {}, helper.localSocket());
    QVERIFY(QCoro::waitFor(client->pingHelper()));
    // The ping stays on the port even when a local socket is set.
    QCOMPARE(helper.portRequests, 1);

    helper.reply(200, {});
    QVERIFY(QCoro::waitFor(client->startCoreByHelper(QStringLiteral("41234"), QStringLiteral("link-secret"))));
    QCOMPARE(helper.localSocketRequests, 1);
    const QByteArray head = helper.lastHead.toLower();
    QVERIFY(head.startsWith("post /start http/1.1\r\n"));
    // The Host header still names the port's address, though the request came over the local
    // socket.
    QVERIFY(head.contains("\r\nhost: 127.0.0.1:" + QByteArray::number(helper.url().port()) + "\r\n"));
    QVERIFY(head.contains("\r\ncontent-type: application/json\r\n"));
    QCOMPARE(helper.lastBody,
             QByteArray(R"({"path":"C:\\Orvane\\TamskCore.exe","arg":"41234","secret":"link-secret"})"));
    QVERIFY(QCoro::waitFor(client->stopCoreByHelper()));
    QVERIFY(helper.lastHead.startsWith("POST /stop HTTP/1.1\r\n"));
    QCOMPARE(helper.localSocketRequests, 2);
    // Start and stop left the port count at the ping's one.
    QCOMPARE(helper.portRequests, 1);
}

void HelperServiceClientTest::checkService_data()
{
    QTest::addColumn<platform::ServiceManagerState>("state");
    QTest::addColumn<QByteArray>("pingAnswer");
    QTest::addColumn<WindowsHelperServiceStatus>("expected");
    QTest::addColumn<int>("pings");
    // absent gives none and other gives presence, both without a ping; running pings and gives
    // running only on the exact digest, presence otherwise. The pings column is the request count
    // expected.
    QTest::newRow("not installed") << platform::ServiceManagerState::absent << digest.toUtf8()
                                   << WindowsHelperServiceStatus::none << 0;
    QTest::newRow("stopped") << platform::ServiceManagerState::other << digest.toUtf8()
                             << WindowsHelperServiceStatus::presence << 0;
    QTest::newRow("running, this build") << platform::ServiceManagerState::running << digest.toUtf8()
                                         << WindowsHelperServiceStatus::running << 1;
    QTest::newRow("running, another build")
        << platform::ServiceManagerState::running << QByteArray(64, 'a') << WindowsHelperServiceStatus::presence << 1;
    QTest::newRow("running, digest with line end") << platform::ServiceManagerState::running << digest.toUtf8() + "\r\n"
                                                   << WindowsHelperServiceStatus::presence << 1;
}

void HelperServiceClientTest::checkService()
{
    QFETCH(platform::ServiceManagerState, state);
    QFETCH(QByteArray, pingAnswer);
    QFETCH(WindowsHelperServiceStatus, expected);
    QFETCH(int, pings);
    FakeHelper helper;
    helper.reply(200, pingAnswer);
    auto fake = std::make_unique<FakeManager>();
    fake->states = {state};
    auto client = makeClient(helper.url(), std::move(fake));
    QCOMPARE(QCoro::waitFor(client->checkService()), expected);
    QCOMPARE(helper.requests, pings);
    // checkIsAdmin is true only where checkService reports running.
    QCOMPARE(QCoro::waitFor(client->checkIsAdmin()), expected == WindowsHelperServiceStatus::running);
}

void HelperServiceClientTest::registerServiceWhenAlreadyUsableRunsNothing()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    auto fake = std::make_unique<FakeManager>();
    fake->states = {platform::ServiceManagerState::running};
    auto client = makeClient(helper.url(), std::move(fake));
    // Already running with a matching ping, so neither registering nor authorizing installs
    // anything, and authorizing answers none.
    QVERIFY(QCoro::waitFor(client->registerService()));
    QVERIFY(manager->installs.empty());
    QCOMPARE(QCoro::waitFor(client->authorizeCore()), AuthorizeCode::none);
    QVERIFY(manager->installs.empty());
}

void HelperServiceClientTest::registerServiceWithoutTheHelperFileWarns()
{
    FakeHelper helper;
    auto client = makeClient(helper.url(), std::make_unique<FakeManager>());
    // No helper file was created, so registration fails before any install and warns once with the
    // missing path.
    QVERIFY(!QCoro::waitFor(client->registerService()));
    QVERIFY(manager->installs.empty());
    QCOMPARE(warnings, QStringList{QStringLiteral("windows helper missing, skip registerService: ") +
                                   directory->filePath(QStringLiteral("TamskHelperService.exe"))});
}

void HelperServiceClientTest::registerServiceRemovesAPresentServiceAndWaitsForIt()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    // Opening for writing creates an empty helper file, which is enough for registration to
    // proceed.
    QFile(directory->filePath(QStringLiteral("TamskHelperService.exe"))).open(QIODevice::WriteOnly);
    auto fake = std::make_unique<FakeManager>();
    fake->states = {platform::ServiceManagerState::other};
    // other, other, then running: the service is found running at the third check after the
    // install.
    fake->afterInstall = {platform::ServiceManagerState::other, platform::ServiceManagerState::other,
                          platform::ServiceManagerState::running};
    auto client = makeClient(helper.url(), std::move(fake));
    QVERIFY(QCoro::waitFor(client->registerService()));
    // The service was present (other), so the install is asked to remove it first.
    QCOMPARE(manager->installs, std::vector<bool>{true});
    QCOMPARE(manager->queries, 4); // the status before, then three checks until it runs
    QCOMPARE(warnings, QStringList{QStringLiteral("install ran")});
}

void HelperServiceClientTest::registerServiceFailsWhenTheServiceNeverRuns()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    QFile(directory->filePath(QStringLiteral("TamskHelperService.exe"))).open(QIODevice::WriteOnly);
    auto fake = std::make_unique<FakeManager>();
    // absent before and after the install, since afterInstall is empty: one query before, then
    // five checks before giving up.
    fake->states = {platform::ServiceManagerState::absent};
    auto client = makeClient(helper.url(), std::move(fake));
    QVERIFY(!QCoro::waitFor(client->registerService()));
    QCOMPARE(manager->installs, std::vector<bool>{false}); // nothing present to remove
    QCOMPARE(manager->queries, 1 + 5);
}

void HelperServiceClientTest::registerServiceFailsWhenTheElevationFailed()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    QFile(directory->filePath(QStringLiteral("TamskHelperService.exe"))).open(QIODevice::WriteOnly);
    auto fake = std::make_unique<FakeManager>();
    fake->installOk = false;
    // Starts absent, then running after the install; two queries, one before and one after.
    fake->afterInstall = {platform::ServiceManagerState::running};
    auto client = makeClient(helper.url(), std::move(fake));
    // Running at the checks, but the command line was refused: still a failure.
    QVERIFY(!QCoro::waitFor(client->registerService()));
    QCOMPARE(manager->queries, 2);
}

void HelperServiceClientTest::authorizeCore()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    QFile(directory->filePath(QStringLiteral("TamskHelperService.exe"))).open(QIODevice::WriteOnly);
    auto fake = std::make_unique<FakeManager>();
    fake->afterInstall = {platform::ServiceManagerState::running};
    auto client = makeClient(helper.url(), std::move(fake));
    // The install brings the service to running, so authorization succeeds.
    QCOMPARE(QCoro::waitFor(client->authorizeCore()), AuthorizeCode::success);

    // A default fake stays absent forever; the helper file exists, so the install runs but the
    // service never comes up, giving error. manager now points at this fake.
    auto failing = std::make_unique<FakeManager>();
    auto failingClient = makeClient(helper.url(), std::move(failing));
    QCOMPARE(QCoro::waitFor(failingClient->authorizeCore()), AuthorizeCode::error);
}

void HelperServiceClientTest::withoutAServiceManagerNothingIsUsable()
{
    FakeHelper helper;
    helper.reply(200, digest.toUtf8());
    // A client without any manager: checkService reports none, checkIsAdmin false and
    // authorizeCore error.
    auto client = makeClient(helper.url());
    QCOMPARE(QCoro::waitFor(client->checkService()), WindowsHelperServiceStatus::none);
    QVERIFY(!QCoro::waitFor(client->checkIsAdmin()));
    QCOMPARE(QCoro::waitFor(client->authorizeCore()), AuthorizeCode::error);

    auto unavailable = std::make_unique<FakeManager>();
    unavailable->isAvailable = false;
    unavailable->states = {platform::ServiceManagerState::running};
    auto withoutTools = makeClient(helper.url(), std::move(unavailable));
    // A manager that reports running but is unavailable still gives none.
    QCOMPARE(QCoro::waitFor(withoutTools->checkService()), WindowsHelperServiceStatus::none);
    // Neither client pinged the helper.
    QCOMPARE(helper.requests, 0);
}

ORVANE_QTEST_GUILESS_MAIN(tst_core_helper_service_client, HelperServiceClientTest)
#include "tst_helper_service_client.moc"
