#include "desktop/single_instance.h"

#include "common/console_print.h"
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
// Starts the message that stands for a link too long to hand over, followed by its length; no link of our schemes
// starts so.
const QByteArray tooLongMark = "!too-long ";

// What became of a later start's link, for the log: its scheme and host alone, as the rest may carry a
// subscription's token.
QString linkNotHandedOver(const QString &link)
{
    if (link.isEmpty())
        return QStringLiteral("its request to show the window is dropped");
    const QUrl url(link);
    return QStringLiteral("its link %1://%2… is dropped").arg(url.scheme(), url.host());
}

// The lines of the single instance come before the controller's log is attached, and a later start ends before
// it ever is: they go to standard error.
void reportNotHandedOver(const QString &why, const QString &link)
{
    consolePrint(QStringLiteral("single instance: ") + why + QStringLiteral("; ") + linkNotHandedOver(link));
}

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
        consolePrint(QStringLiteral("single instance: cannot listen on ") + m_channelName + QStringLiteral(": ") +
                     m_server->errorString());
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
        if (line.startsWith(tooLongMark)) {
            Q_EMIT requested(QString());
            Q_EMIT linkTooLong(line.mid(tooLongMark.size()).trimmed().toLongLong());
            return;
        }
        Q_EMIT requested(QString::fromUtf8(line.chopped(1)).trimmed());
    };
    connect(socket, &QLocalSocket::readyRead, socket, readMessage);
    if (socket->bytesAvailable() > 0) // arrived with the connection
        readMessage();
}

bool SingleInstance::handOver(const QString &channelName, const QString &link, int timeoutMs)
{
    QByteArray message = link.toUtf8().replace('\n', ' ') + '\n';
    if (message.size() > maxMessageBytes) {
        consolePrint(QStringLiteral("single instance: the link is longer than %1 bytes; only its length is handed "
                                    "over")
                         .arg(maxMessageBytes));
        message = tooLongMark + QByteArray::number(link.size()) + '\n';
    }
    if (channelName.isEmpty()) {
        reportNotHandedOver(QStringLiteral("another instance runs, but there is no channel to reach it"), link);
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QString lastError;
    // The running instance may hold the lock but not listen yet: try again until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(channelName);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The link may carry a subscription's token: only the user's own instance gets it.
            if (!platform::peerIsCurrentUser(socket.socketDescriptor())) {
                reportNotHandedOver(QStringLiteral("another user listens on ") + channelName, link);
                return false;
            }
            socket.write(message);
            QByteArray answer;
            while (!answer.endsWith('\n') && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                answer += socket.readAll();
            if (answer != acknowledgement)
                reportNotHandedOver(QStringLiteral("the listener on %1 did not acknowledge within %2 ms (not the "
                                                   "running instance, or it hangs)")
                                        .arg(channelName, QString::number(timeoutMs)),
                                    link);
            return answer == acknowledgement;
        }
        lastError = socket.errorString();
        QThread::msleep(100);
    }
    reportNotHandedOver(QStringLiteral("nobody answered on %1 within %2 ms (%3)")
                            .arg(channelName, QString::number(timeoutMs), lastError),
                        link);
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
