#include "core/helper_local_http.h"

#include <QCoroLocalSocket>
#include <QDeadlineTimer>
#include <QLocalSocket>

namespace {

std::optional<LocalHttpReply> parseReply(const QByteArray &received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0 || !received.startsWith("HTTP/1."))
        return std::nullopt;
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.front().split(' ');
    bool statusOk = false;
    const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&statusOk) : 0;
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    const QByteArray body = received.mid(headEnd + 4);
    if (!statusOk || body.size() < length)
        return std::nullopt;
    return LocalHttpReply{status, body.left(length)};
}

} // namespace

QCoro::Task<std::optional<LocalHttpReply>> exchangeOverLocalSocket(QString socketPath, QByteArray request,
                                                                   std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // At least a millisecond: QCoro takes 0 as no wait at all.
    const auto left = [&deadline] { return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // A missing socket or one nobody listens on fails at once; only a connection still being made is waited for.
    if (socket.state() == QLocalSocket::UnconnectedState ||
        (socket.state() == QLocalSocket::ConnectingState && !co_await qCoro(socket).waitForConnected(left())))
        co_return std::nullopt;
    socket.write(request);
    QByteArray received;
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        co_await qCoro(socket).waitForReadyRead(left());
        received += socket.readAll();
    }
    received += socket.readAll();
    if (socket.state() == QLocalSocket::ConnectedState)
        co_return std::nullopt; // the helper did not finish within the time
    co_return parseReply(received);
}
