#include "fixture_backend_process.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr int kWaitMs = 15000;

} // namespace

FixtureBackendProcess::~FixtureBackendProcess()
{
    stop();
}

bool FixtureBackendProcess::start()
{
    const QString binDir = qEnvironmentVariable("BUILD_BIN_DIR");
    const QString program = QDir(binDir).filePath(QStringLiteral("fixture-backend"));
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kWaitMs)) {
        qWarning("fixture-backend did not start: %s", qPrintable(program));
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kWaitMs)) {
            qWarning("fixture-backend announced no address");
            return false;
        }
    }
    m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
    return m_baseUrl.startsWith(QStringLiteral("http://127.0.0.1:"));
}

void FixtureBackendProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

quint16 FixtureBackendProcess::port() const
{
    return static_cast<quint16>(QUrl(m_baseUrl).port());
}

Json FixtureBackendProcess::control(const QByteArray &method, const QString &path, const Json &body) const
{
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    if (!socket.waitForConnected(kWaitMs)) {
        qFatal("fixture-backend control: cannot connect");
    }
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headerEnd < 0) {
        qFatal("fixture-backend control: no answer to %s %s", method.constData(), qPrintable(path));
    }
    const int status = answer.mid(9, 3).toInt();
    const QByteArray content = answer.mid(headerEnd + 4);
    if (status != 200) {
        qFatal("fixture-backend control %s %s answered %d: %s", method.constData(), qPrintable(path), status,
               content.constData());
    }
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

Json FixtureBackendProcess::requests() const
{
    return control("GET", QStringLiteral("/__fixture/requests"));
}

void FixtureBackendProcess::clearRequests() const
{
    control("DELETE", QStringLiteral("/__fixture/requests"));
}

quint16 unusedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
