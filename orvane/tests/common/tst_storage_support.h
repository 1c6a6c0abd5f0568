#pragma once

// Helpers of the storage tests: a small HTTP server on 127.0.0.1.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

namespace storage_test {
// An HTTP/1.1 server on 127.0.0.1 answering each path (query included) with a fixed response, one request per
// connection. A path without a response gets 404; a stalled response is never answered.
class HttpFixture
{
public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool stall = false;
        // Without a Content-Length: the body ends where the connection does.
        bool announceLength = true;
    };

    HttpFixture();

    QString url(const QString &pathAndQuery) const;
    void route(const QString &pathAndQuery, Response response);

    // The headers of the last request, names in lower case.
    QHash<QByteArray, QByteArray> lastRequestHeaders() const
    {
        return m_lastHeaders;
    }

    int requestCount() const
    {
        return m_requests;
    }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QHash<QByteArray, QByteArray> m_lastHeaders;
    int m_requests = 0;
};
} // namespace storage_test
