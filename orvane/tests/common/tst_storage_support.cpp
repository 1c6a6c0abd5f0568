/*
 * Runs a loopback HTTP server for tests. Each accepted connection buffers its bytes until the
 * blank line that ends the headers. The server then records the lower-cased header names and
 * values and the request path, counts the request, and hands the socket to serve. serve looks the
 * path up in the table filled by route and writes a fixed reply. The stored headers and the count
 * reflect the most recent complete request across all connections.
 */
#include "tst_storage_support.h"

#include <QTcpSocket>

namespace storage_test {
HttpFixture::HttpFixture()
{
    // The default port is 0, so the system picks a free port; url reads it back through
    // serverPort.
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Each connection gets its own buffer, which is freed when that socket disconnects.
            auto *request = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                delete request;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                // Headers may arrive over several reads, so nothing is parsed until the CRLF CRLF
                // terminator is in the buffer.
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = request->left(end).split('\n');
                m_lastHeaders.clear();
                // The loop starts at 1 to skip the request line. Splitting on '\n' leaves a '\r'
                // on each line, which trimmed removes.
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        m_lastHeaders.insert(lines[i].left(colon).trimmed().toLower(),
                                             lines[i].mid(colon + 1).trimmed());
                }
                const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
                // For "GET /a?b=1 HTTP/1.1" the second field, "/a?b=1", becomes the route key,
                // query included.
                socket->setProperty("path", QString::fromLatin1(requestLine.value(1)));
                // Any bytes after the blank line are dropped with the headers, so request bodies
                // are never seen.
                request->clear();
                ++m_requests;
                serve(socket);
            });
        }
    });
}

QString HttpFixture::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery);
}

void HttpFixture::route(const QString &pathAndQuery, Response response)
{
    m_routes.insert(pathAndQuery, std::move(response));
}

void HttpFixture::serve(QTcpSocket *socket)
{
    const QString path = socket->property("path").toString();
    // An unrouted path gets status 404 with the body "not found".
    const Response response = m_routes.value(path, Response{404, {}, "not found"});
    // A stalled route writes nothing and keeps the connection open, so the client waits until its
    // own timeout.
    if (response.stall)
        return;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Fixture\r\n";
    if (response.announceLength)
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    answer += "Connection: close\r\n";
    for (const auto &[name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "\r\n" + response.body;
    socket->write(answer);
    socket->disconnectFromHost();
}
} // namespace storage_test
