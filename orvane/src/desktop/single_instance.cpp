#include "desktop/single_instance.h"

#include "common/common_print.h"
#include "desktop/url_schemes.h"
#include "platform/instance_channel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const QByteArray acknowledgement = "ok\n";

} // namespace

SingleInstance::SingleInstance(const QString &lockFilePath, const QString &channelName, QObject *parent)
    : QObject(parent), m_lockFilePath(lockFilePath), m_channelName(channelName)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    if (m_lock)
        return true;
    m_lock = platform::tryLockFile(m_lockFilePath);
    if (!m_lock)
        return false;
    if (m_channelName.isEmpty())
        return true; // no private place for a channel: later starts cannot reach this one
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket left at the name belongs to a dead instance.
    QLocalServer::removeServer(m_channelName);
    if (!m_server->listen(m_channelName)) {
        // Still the only instance; later starts just find nobody to hand their link to.
        commonPrint().log(QStringLiteral("single instance: cannot listen on ") + m_channelName + QStringLiteral(": ") +
                              m_server->errorString(),
                          LogLevel::warning);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!platform::peerIsCurrentUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that says nothing, or too much, is dropped.
    QTimer::singleShot(peerTimeoutMs, socket, [socket] { socket->abort(); });
    const auto readMessage = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxMessageBytes)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(maxMessageBytes + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        socket->write(acknowledgement);
        socket->disconnectFromServer();
        Q_EMIT requested(QString::fromUtf8(line.chopped(1)).trimmed());
    };
    connect(socket, &QLocalSocket::readyRead, socket, readMessage);
    if (socket->bytesAvailable() > 0) // arrived with the connection
        readMessage();
}

bool SingleInstance::handOver(const QString &channelName, const QString &link, int timeoutMs)
{
    const QByteArray message = link.toUtf8().replace('\n', ' ') + '\n';
    if (message.size() > maxMessageBytes || channelName.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance may hold the lock but not listen yet: try again until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(channelName);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The link may carry a subscription's token: only the user's own instance gets it.
            if (!platform::peerIsCurrentUser(socket.socketDescriptor())) {
                commonPrint().log(QStringLiteral("single instance: another user listens on ") + channelName +
                                      QStringLiteral("; the link is not handed over"),
                                  LogLevel::warning);
                return false;
            }
            socket.write(message);
            QByteArray answer;
            while (!answer.endsWith('\n') && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                answer += socket.readAll();
            return answer == acknowledgement;
        }
        QThread::msleep(100);
    }
    return false;
}

QString SingleInstance::linkFromArguments(const QStringList &arguments)
{
    const QStringList schemes = applicationUrlSchemes();
    for (const QString &argument : arguments.mid(1)) {
        const QUrl url(argument);
        if (url.isValid() && schemes.contains(url.scheme(), Qt::CaseInsensitive))
            return argument;
    }
    return {};
}
