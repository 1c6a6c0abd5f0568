// The application with real profiles, against the real TamskCore: the start-up updates the due profiles; a
// subscription imported from a deep link becomes
// the current profile, is built into the core's configuration and loaded, and carries requests through the mixed
// port over its socks5 line (microsocks); an update of the current profile reaches the running core; the global
// mode makes "GLOBAL" the current group; a broken update leaves the running profile alone.

#include "../core/core_test_support.h"
#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/global_state.h"
#include "app/profile_updates.h"
#include "app/proxy_client.h"
#include "common/app_path.h"
#include "common/debouncer.h"
#include "manager/controller_seams.h"
#include "providers/app_state_providers.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "support/real_root_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "support/timers_run_out.h"
#include "test_ports/free_loopback_port.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Answers every HTTP request on 127.0.0.1 with `body`, one request per connection, and notes the paths asked for.
class LoopbackHttpServer : public QObject
{
public:
    // Sent as the answer to every request; tests change it between updates.
    QByteArray body;
    int requests = 0;
    // Request paths in the order they arrived.
    QList<QByteArray> paths;

    // Listens on a port the system chooses. Bytes are gathered per socket until the header ends
    // with "\r\n\r\n". Then the path is noted, the answer is sent with a Content-Length and
    // "Connection: close", and the server disconnects; each socket deletes itself on disconnect.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Buffered per socket because a header can arrive in several reads; `take`
                    // drops the buffer once the request is handled.
                    m_received[socket] += socket->readAll();
                    if (!m_received[socket].contains("\r\n\r\n"))
                        return;
                    // "GET /due HTTP/1.1" splits on spaces into "GET", "/due" and "HTTP/1.1", and
                    // `value(1)` gives "/due", or an empty array when the line has no path.
                    const QList<QByteArray> requestLine = m_received.take(socket).split('\r').first().split(' ');
                    paths.append(requestLine.value(1));
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }

    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_received;
};

// microsocks on a free loopback port, ended with the object.
class Socks5Peer
{
public:
    // Ends microsocks with the object, so no process outlives the test.
    ~Socks5Peer()
    {
        stop();
    }

    // Picks a free loopback port and starts microsocks on it. Because the process can start before
    // it listens, the port is polled every 50 ms for up to 3 s. Returns false if either the start
    // or the listen does not happen in time.
    bool start()
    {
        m_port = test_ports::freeLoopbackPort();
        m_process.start(QStringLiteral("microsocks"), {QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                                                       QStringLiteral("-p"), QString::number(m_port)});
        if (!m_process.waitForStarted(3000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            if (accepts(m_port))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Does nothing when the process is not running, so calling stop and then the destructor is
    // harmless.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    quint16 port() const
    {
        return m_port;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// One socks5 line named after its port, a select group "Main" holding it, and a MATCH rule sending
// everything through "Main". With port 1080 the core's config contains "line-1080", which tells
// the tests which line is loaded.
QByteArray profileThrough(quint16 socksPort)
{
    return QStringLiteral("proxies:\n"
                          "  - {name: line-%1, type: socks5, server: 127.0.0.1, port: %1}\n"
                          "proxy-groups:\n"
                          "  - {name: Main, type: select, proxies: [line-%1]}\n"
                          "rules:\n"
                          "  - MATCH,Main\n")
        .arg(socksPort)
        .toUtf8();
}

} // namespace

class ProfileApplicationTest : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and reset in cleanupTestCase. The tests run in their written order
    // and build on each other's state.
    std::unique_ptr<RealRootFixture> app;
    quint16 mixedPort = 0;
    LoopbackHttpServer origin;
    LoopbackHttpServer subscription;
    Socks5Peer firstLine;
    Socks5Peer secondLine;
    Profile dueProfile;

    // The core configuration file as the builder last wrote it.
    QString configText() const
    {
        return QString::fromUtf8(readFile(appPath().configFilePath()));
    }

    // The origin's answer to one request sent through the mixed port; empty when the core refused or failed it.
    QByteArray fetchThroughTheCore()
    {
        // Sends a proxy-style GET with the absolute origin URL to the mixed port. Reading stops
        // once the reply ends with the origin's body, the socket is closed, or 5 s pass.
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), mixedPort);
        if (!client.waitForConnected(2000))
            return {};
        client.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                         .arg(origin.url(QStringLiteral("/through")))
                         .toLatin1());
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        // The origin answers from this thread's event loop: wait while serving it.
        while (clock.elapsed() < 5000 && client.state() == QAbstractSocket::ConnectedState &&
               !reply.endsWith(origin.body)) {
            QTest::qWait(20);
            reply += client.readAll();
        }
        reply += client.readAll();
        return reply;
    }

    bool carriesRequests()
    {
        // Only the status line is checked.
        return fetchThroughTheCore().startsWith("HTTP/1.1 200");
    }

    // Update times are stored in whole seconds: an update within the second of the applied one looks unchanged.
    // Returns once the clock has left that second.
    void waitForTheSecondAfterTheAppliedUpdate()
    {
        // Update dates are in milliseconds; for example, 12345678 ms falls in second 12345.
        // Without an applied date the wait is against second 0.
        const qint64 appliedSecond = globalState().lastSetupState->profileLastUpdateDate.value_or(0) / 1000;
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() / 1000 > appliedSecond, 20000);
    }

    QCoro::Task<void> updateCurrentProfile()
    {
        // Does nothing when there is no current profile.
        const std::optional<Profile> current = app->container().read(currentProfileProvider);
        if (current)
            co_await ProfileUpdates::updateProfile(app->container(), *current);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The servers and the first socks line are set up before the application starts, and the
        // subscription answers with a profile through that line.
        app = std::make_unique<RealRootFixture>();
        setProxyClient(nullptr);
        origin.body = "hello through the line";
        QVERIFY(origin.listen());
        QVERIFY(subscription.listen());
        QVERIFY(firstLine.start());
        subscription.body = profileThrough(firstLine.port());

        QVERIFY(app->start());
        app->watch(logsProvider);
        app->watch(checkIpNumProvider);
        app->watch(groupsProvider);
        app->watch(currentPageLabelProvider);
        mixedPort = app->useFreeMixedPort();
        // Stored before the start, due and not current: the start-up chain updates it.
        dueProfile = Profile::normal(subscription.url(QStringLiteral("/due")), QStringLiteral("due"));
        const TaskOutcome<void> stored = outcomeOf(app->container().notifier(profilesProvider).put(dueProfile));
        QVERIFY2(stored.value, qPrintable(stored.errorText()));
        // After showing the root window, the test waits until the controller is attached, and only
        // then is the auto update expected to be armed.
        app->root().show();
        QCoro::waitFor(appController().waitUntilAttached());
        QVERIFY(app->root().isAutoUpdateArmed());
    }

    void cleanupTestCase()
    {
        // Stops the core before the fixture is destroyed.
        QCoro::waitFor(SetupControllerExt::updateStatus(false));
        app.reset();
    }

    void theStartUpUpdatesTheDueProfiles()
    {
        // The start-up fetches "/due"; afterwards the profile has an update date and its file
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(subscription.paths.contains("/due"), 10000);
        const auto updated = [this] {
            for (const Profile &stored : app->container().read(profilesProvider)) {
                if (stored.id == dueProfile.id)
                    return stored.lastUpdateDate.has_value();
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(updated(), 10000);
        QVERIFY(QFile::exists(appPath().getProfilePath(dueProfile.id)));
    }

    void withoutACurrentProfileTheApplicationComesUpStopped()
    {
        // The due profile was updated but not made current, so the core is connected but not
        // started, the system proxy is off and the mixed port does not listen.
        QVERIFY(!app->container().read(currentProfileIdProvider));
        QCOMPARE(app->container().read(coreStatusProvider), CoreStatus::connected);
        QVERIFY(!app->container().read(isStartProvider));
        QVERIFY(!app->container().read(networkSettingProvider).systemProxy);
        QVERIFY(!accepts(mixedPort));
    }

    void anImportedProfileIsAppliedAndCarriesRequests()
    {
        // Imported as from a deep link: the page switches to the profiles page, and the fetched
        // profile becomes current, distinct from the due one, after exactly one "/sub" request.
        controllerSeams().addProfileFormURL(subscription.url(QStringLiteral("/sub")));
        QCOMPARE(app->container().read(currentPageLabelProvider), PageLabel::profiles);
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(currentProfileIdProvider).has_value(), 10000);
        QCOMPARE(subscription.paths.count("/sub"), 1);
        QVERIFY(app->container().read(currentProfileIdProvider) != dueProfile.id);
        // The change of the current profile applies it: the builder's configuration, loaded by the core.
        QTRY_VERIFY_WITH_TIMEOUT(configText().contains(QStringLiteral("line-%1").arg(firstLine.port())), 10000);
        QVERIFY(configText().contains(QStringLiteral("mixed-port: %1").arg(mixedPort)));
        QTRY_VERIFY_WITH_TIMEOUT(!app->container().read(groupsProvider).isEmpty(), 10000);
        QVERIFY(globalState().lastSetupState.has_value());
        QCOMPARE(globalState().lastSetupState->profileId, app->container().read(currentProfileIdProvider));

        // Starts the core. Once the mixed port listens, one request through it must raise the
        // origin's count by exactly one.
        QCoro::waitFor(SetupControllerExt::updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(app->container().read(isStartProvider), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(accepts(mixedPort), 20000);
        const int before = origin.requests;
        const QByteArray reply = fetchThroughTheCore();
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        QVERIFY(reply.endsWith(origin.body));
        QCOMPARE(origin.requests, before + 1);
    }

    void anUpdateOfTheCurrentProfileReachesTheRunningCore()
    {
        // A second line on its own port. The update is held back until the next second so that it
        // is not taken as unchanged.
        QVERIFY(secondLine.start());
        subscription.body = profileThrough(secondLine.port());
        waitForTheSecondAfterTheAppliedUpdate();
        const TaskOutcome<void> updated = outcomeOf(updateCurrentProfile());
        QVERIFY2(updated.value, qPrintable(updated.errorText()));
        // The debounced apply loads the new version.
        QTRY_VERIFY_WITH_TIMEOUT(configText().contains(QStringLiteral("line-%1").arg(secondLine.port())), 10000);
        QVERIFY(!configText().contains(QStringLiteral("line-%1").arg(firstLine.port())));
        // Only the new line carries the requests now.
        firstLine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(carriesRequests(), 10000);
        secondLine.stop();
        QVERIFY(!carriesRequests());
        // A restarted line gets a new port, so the subscription body and the profile must be
        // updated once more.
        QVERIFY(secondLine.start());
        subscription.body = profileThrough(secondLine.port());
        waitForTheSecondAfterTheAppliedUpdate();
        QVERIFY(outcomeOf(updateCurrentProfile()).value);
        QTRY_VERIFY_WITH_TIMEOUT(carriesRequests(), 10000);
    }

    void theTraysGlobalModeMakesGlobalTheCurrentGroup()
    {
        // The tray's mode change lands in the patch at once and makes "GLOBAL" the current group.
        // Going back to rule mode leaves the group name unchanged, and requests still pass.
        controllerSeams().changeMode(Mode::global);
        QCOMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::global);
        QTRY_COMPARE_WITH_TIMEOUT(app->container().read(currentProfileProvider)->currentGroupName,
                                  QStringLiteral("GLOBAL"), 3000);
        controllerSeams().changeMode(Mode::rule);
        QCOMPARE(app->container().read(patchKelvoConfigProvider).mode, Mode::rule);
        QCOMPARE(app->container().read(currentProfileProvider)->currentGroupName, QStringLiteral("GLOBAL"));
        QTRY_VERIFY_WITH_TIMEOUT(carriesRequests(), 20000);
    }

    void aBrokenUpdateLeavesTheRunningProfile()
    {
        const QString running = configText();
        // A broken YAML body makes the update fail without queuing an apply. Once the debounce
        // time has run out, the core config is unchanged and still carries requests.
        subscription.body = "proxies: [ {name: broken";
        const TaskOutcome<void> failed = outcomeOf(updateCurrentProfile());
        QVERIFY(!failed.value);
        QVERIFY(!debouncer().isPending(FunctionTag::applyProfile));
        QVERIFY(waitUntilTimersRunOut(Debouncer::defaultDuration));
        QCOMPARE(configText(), running);
        QVERIFY(carriesRequests());
    }
};

ORVANE_QTEST_MAIN(tst_profile_application, ProfileApplicationTest)
#include "tst_profile_application.moc"
