#pragma once

// Local upstreams for tests of the chosen line: Debian's proxy servers started directly as peers on a loopback port,
// an HTTP origin on 127.0.0.1, and one request through the core's mixed port to that origin.

#include "core/core_test_support.h"
#include "test_ports/free_loopback_port.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// A Debian peer started directly with the test's arguments, ended with the test.
struct Peer
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    quint16 port = 0;

    bool start(const QString &program, const QStringList &arguments)
    {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        if (!process->waitForStarted(5000))
            return false;
        for (int i = 0; i < 50 && !accepts(port); ++i)
            QTest::qWait(100);
        return accepts(port);
    }
    void stop()
    {
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
    ~Peer()
    {
        if (process->state() != QProcess::NotRunning)
            stop();
    }
};

// The three upstreams of the lines: tinyproxy (http), microsocks (socks5) and ss-server (aes-256-gcm with the
// password ssPassword), each on a free loopback port; tinyproxy's configuration goes into `folder`.
struct LocalUpstreams
{
    static inline const QString ssPassword = QStringLiteral("orvane-test");

    Peer http;
    Peer socks;
    Peer ss;

    bool start(const QString &folder)
    {
        http.port = test_ports::freeLoopbackPort();
        QFile config(QDir(folder).filePath(QStringLiteral("tinyproxy.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Error\n")
                         .arg(http.port)
                         .toUtf8());
        config.close();
        if (!http.start(QStringLiteral("tinyproxy"), {"-d", "-c", config.fileName()}))
            return false;
        socks.port = test_ports::freeLoopbackPort();
        if (!socks.start(QStringLiteral("microsocks"), {"-i", "127.0.0.1", "-p", QString::number(socks.port)}))
            return false;
        ss.port = test_ports::freeLoopbackPort();
        return ss.start(QStringLiteral("ss-server"), {"-s", "127.0.0.1", "-p", QString::number(ss.port), "-k",
                                                      ssPassword, "-m", "aes-256-gcm", "-u"});
    }
};

// An HTTP origin on 127.0.0.1 that answers every request with "origin-ok" and keeps the request heads.
class Origin : public QTcpServer
{
public:
    QList<QByteArray> heads;

    Origin()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &head = m_pending[socket];
                    head += socket->readAll();
                    if (!head.contains("\r\n\r\n"))
                        return;
                    heads.append(head);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\norigin-ok");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_pending.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// One request through the core's mixed port as an HTTP proxy; the answer, empty when none came. The event loop
// runs meanwhile: the origin answers on this thread.
QByteArray requestThroughProxy(quint16 mixedPort, quint16 originPort)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, mixedPort);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 3000)
        QTest::qWait(5);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return {};
    const QByteArray port = QByteArray::number(originPort);
    socket.write("GET http://127.0.0.1:" + port + "/through HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        QTest::qWait(5);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}
