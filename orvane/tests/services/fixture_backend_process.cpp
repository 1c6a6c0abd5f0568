/*
 * Drives the fixture backend as a child process. start launches it on port 0 through
 * FixtureServerProcess and accepts it only when its announced address is on 127.0.0.1. Every
 * control helper goes through control, which sends one HTTP/1.0 request over a blocking socket and
 * reads until the server closes the connection. control ends the test run with qFatal when it
 * cannot connect, gets a malformed answer, or gets any status other than 200. start must succeed
 * before any control call, because port is taken from the announced address.
 */
#include "fixture_backend_process.h"

#include <QTcpSocket>
#include <QUrl>

bool FixtureBackendProcess::start(const QStringList &arguments)
{
    return m_server.start(QStringLiteral("fixture-backend"),
                          QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments) &&
           m_server.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:"));
}

void FixtureBackendProcess::stop()
{
    m_server.stop();
}

quint16 FixtureBackendProcess::port() const
{
    return m_server.port();
}

Json FixtureBackendProcess::control(const QByteArray &method, const QString &path, const Json &body) const
{
    // A null body sends no content and a Content-Length of 0.
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    if (!socket.waitForConnected(kFixtureWaitMs)) {
        qFatal("fixture-backend control: cannot connect");
    }
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray answer;
    // Under HTTP/1.0 the server closes the connection after answering, so reading goes on until
    // that close or until a wait times out.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kFixtureWaitMs)) {
        answer += socket.readAll();
    }
    // Picks up any bytes that arrived together with the close and were not read inside the loop.
    answer += socket.readAll();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headerEnd < 0) {
        qFatal("fixture-backend control: no answer to %s %s", method.constData(), qPrintable(path));
    }
    // The status code sits at offsets 9 to 11: in "HTTP/1.0 200 OK" these characters are "200".
    const int status = answer.mid(9, 3).toInt();
    const QByteArray content = answer.mid(headerEnd + 4);
    if (status != 200) {
        qFatal("fixture-backend control %s %s answered %d: %s", method.constData(), qPrintable(path), status,
               content.constData());
    }
    // An answer with no body comes back as null Json instead of failing to parse.
    return content.isEmpty() ? Json() : Json::parse(content.toStdString());
}

void FixtureBackendProcess::addFault(const Json &fault) const
{
    control("POST", QStringLiteral("/__fixture/fault"), fault);
}

void FixtureBackendProcess::clearFaults() const
{
    control("DELETE", QStringLiteral("/__fixture/fault"));
}

void FixtureBackendProcess::applySettings(const Json &settings) const
{
    control("POST", QStringLiteral("/__fixture/settings"), settings);
}

void FixtureBackendProcess::reset() const
{
    control("POST", QStringLiteral("/__fixture/reset"));
}

void FixtureBackendProcess::markPaid(const QString &tradeNo) const
{
    control("POST", QStringLiteral("/__fixture/orders/%1/paid").arg(tradeNo));
}

QString FixtureBackendProcess::tokenFor(const QString &email) const
{
    return control("POST", QStringLiteral("/__fixture/tokens"), Json{{"email", email.toStdString()}})
        .at("token")
        .get<QString>();
}

QString FixtureBackendProcess::emailCode(const QString &email) const
{
    // The e-mail is percent-encoded for the query, so "a+b@x" is sent as "a%2Bb%40x".
    const Json answer = control("GET", QStringLiteral("/__fixture/email-code?email=") +
                                           QString::fromLatin1(QUrl::toPercentEncoding(email)));
    // An answer without a "code" field yields an empty string.
    return QString::fromStdString(answer.value("code", std::string()));
}

Json FixtureBackendProcess::requests() const
{
    return control("GET", QStringLiteral("/__fixture/requests"));
}

void FixtureBackendProcess::clearRequests() const
{
    control("DELETE", QStringLiteral("/__fixture/requests"));
}
