// An application that ends while one of its access managers is still downloading winds the manager down while Qt's
// application instance still exists. (Later, the manager's HTTP thread can still be delivering socket events when
// the instance is gone, which crashed test programs on exit now and then.)

#include "common/application_network_manager.h"
#include "support/loopback_listener.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

const QString downloadingChildArgument = QStringLiteral("--end-while-downloading");

// An HTTP server on 127.0.0.1 that answers every request on a connection of its own and then closes it, from a
// thread of its own, so that connections keep closing while the application winds down.
class ClosingServer
{
public:
    ClosingServer()
    {
        const LoopbackListener listener = listenOnLoopback(64);
        if (listener.socket < 0) {
            qFatal("the test server cannot listen");
        }
        m_listener = listener.socket;
        m_port = listener.port;
        m_thread = std::thread([this] { serve(); });
        m_thread.detach();
    }

    quint16 port() const
    {
        return m_port;
    }

private:
    void serve()
    {
        const QByteArray answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\nConnection: close\r\n\r\n" + QByteArray(65536, 'x');
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            char request[4096];
            if (::recv(connection, request, sizeof request, 0) > 0) {
                ::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            }
            ::close(connection);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The child: requests through a manager held past the end of main, as the application's long-lived holders do, one
// after the other on six connections; main returns while they run. Exits with 3 when the manager outlives the
// application instance.
int endWhileDownloading()
{
    static ClosingServer server;
    static ApplicationNetworkManager manager;
    QObject::connect(&manager.get(), &QObject::destroyed, [] {
        if (!QCoreApplication::instance()) {
            std::fputs("the access manager was deleted after the application instance\n", stderr);
            std::_Exit(3);
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    int finished = 0;
    std::function<void()> request = [&] {
        QNetworkReply *reply = manager.get().get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            reply->deleteLater();
            ++finished;
            request();
        });
    };
    for (int i = 0; i < 6; ++i)
        request();
    return QTest::qWaitFor([&] { return finished > 200; }, 30000) ? 0 : 1;
}

} // namespace

class ApplicationNetworkManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aManagerGoesBeforeTheApplicationInstance();
    void aHolderDeletesItsManager();
};

void ApplicationNetworkManagerTest::aManagerGoesBeforeTheApplicationInstance()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {downloadingChildArgument});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void ApplicationNetworkManagerTest::aHolderDeletesItsManager()
{
    QPointer<QNetworkAccessManager> manager;
    {
        ApplicationNetworkManager holder;
        manager = &holder.get();
        QCOMPARE(&holder.get(), manager.data());
    }
    QVERIFY(manager.isNull());
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == downloadingChildArgument)
        return endWhileDownloading();
    ApplicationNetworkManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application_network_manager.moc"
