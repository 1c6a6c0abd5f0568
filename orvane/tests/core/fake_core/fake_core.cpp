// A scriptable stand-in for TamskCore, for the faults of the core link that the real core cannot be made to show.
// Started like the core (one argument: the application's port on 127.0.0.1), it reads its script, a JSON object,
// from the environment variable FAKE_CORE_SCRIPT:
//   "exitCode": n            exit at once with code n
//   "connect": false         never connect (wait until killed)
//   "secret": "s" | null     the secret of the authentication line (default: TAMSK_LINK_SECRET); null sends none
//   "rawHex": ["..."]        byte chunks (hexadecimal) written after the authentication line, as they are
//   "replies": {"<method>": {"data": ..., "code": n, "delayMs": n, "drop": true}}
//                            how requests are answered; any other request gets {"data": null}
//   "busy": true             a thread of it keeps a processor busy, as a core at work does, until it hangs
//   "reportRequests": true   every request line received is sent back as a log event with the line as payload
//   "intruderSecret": "s"    also opens a second connection authenticating with "s" (null: with the right
//                            secret); when the application closes it, a log event "intruder closed" goes out on
//                            the first connection, and when it closes the first, "first link closed" goes out on
//                            the second; requests are answered on both
//   "closeAfterMs": n        closes the link after n ms (the process stays)
//   "exitAfterMs": n, "exitCodeLater": c   ends the process after n ms with code c
// SIGUSR1 hangs it for good, as a deadlocked core hangs: the process stays, with its link open, and neither answers
// nor uses processor time any more.

#include <QByteArray>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

std::atomic<bool> hung{false};

void hangForGood(int)
{
    hung = true;
    for (;;)
        ::pause();
}

// Works until the core hangs; the hang's signal goes to the main thread.
void keepBusy()
{
    sigset_t hangSignal;
    sigemptyset(&hangSignal);
    sigaddset(&hangSignal, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &hangSignal, nullptr);
    while (!hung) {
    }
    for (;;)
        ::pause();
}

QByteArray lineOf(const Json &json)
{
    return QByteArray::fromStdString(json.dump()) + '\n';
}

QByteArray authLine(const std::string &secret)
{
    return lineOf(Json{{"method", "auth"}, {"id", "auth"}, {"data", secret}});
}

QByteArray logEvent(const std::string &payload)
{
    return lineOf(Json{{"method", "message"},
                       {"data", {{"type", "log"}, {"data", {{"LogLevel", "info"}, {"Payload", payload}}}}},
                       {"id", ""}});
}

class FakeCore : public QObject
{
public:
    FakeCore(Json script, quint16 port) : m_script(std::move(script)), m_port(port) {}

    void run()
    {
        connect(&m_link, &QTcpSocket::connected, this, [this] { onConnected(); });
        connect(&m_link, &QTcpSocket::readyRead, this, [this] { onReadyRead(m_link, m_buffer); });
        connect(&m_link, &QTcpSocket::disconnected, this, [this] {
            std::fprintf(stderr, "fake core: link closed\n");
            if (m_intruder.state() == QAbstractSocket::ConnectedState)
                m_intruder.write(logEvent("first link closed"));
        });
        m_link.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (m_script.contains("exitAfterMs")) {
            const int code = m_script.value("exitCodeLater", 0);
            QTimer::singleShot(m_script["exitAfterMs"].get<int>(), [code] { QCoreApplication::exit(code); });
        }
    }

private:
    std::optional<std::string> secret() const
    {
        const auto found = m_script.find("secret");
        if (found == m_script.end())
            return qEnvironmentVariable("TAMSK_LINK_SECRET").toStdString();
        if (found->is_null())
            return std::nullopt;
        return found->get<std::string>();
    }

    void onConnected()
    {
        if (const auto own = secret())
            m_link.write(authLine(*own));
        for (const auto &chunk : m_script.value("rawHex", Json::array()))
            m_link.write(QByteArray::fromHex(QByteArray::fromStdString(chunk.get<std::string>())));
        if (m_script.contains("intruderSecret")) {
            const Json &intruderSecret = m_script["intruderSecret"];
            openIntruder(intruderSecret.is_null() ? qEnvironmentVariable("TAMSK_LINK_SECRET").toStdString()
                                                  : intruderSecret.get<std::string>());
        }
        if (m_script.contains("closeAfterMs"))
            QTimer::singleShot(m_script["closeAfterMs"].get<int>(), this, [this] { m_link.disconnectFromHost(); });
    }

    void openIntruder(const std::string &intruderSecret)
    {
        connect(&m_intruder, &QTcpSocket::connected, this,
                [this, intruderSecret] { m_intruder.write(authLine(intruderSecret)); });
        connect(&m_intruder, &QTcpSocket::readyRead, this, [this] { onReadyRead(m_intruder, m_intruderBuffer); });
        connect(&m_intruder, &QTcpSocket::disconnected, this, [this] {
            if (m_link.state() == QAbstractSocket::ConnectedState)
                m_link.write(logEvent("intruder closed"));
        });
        m_intruder.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    }

    void onReadyRead(QTcpSocket &socket, QByteArray &buffer)
    {
        buffer.append(socket.readAll());
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            answer(socket, line);
        }
    }

    void answer(QTcpSocket &socket, const QByteArray &line)
    {
        if (m_script.value("reportRequests", false))
            socket.write(logEvent(line.toStdString()));
        const Json request = Json::parse(line.toStdString(), nullptr, false);
        if (!request.is_object())
            return;
        const std::string method = request.value("method", "");
        const Json behaviour = m_script.value("replies", Json::object()).value(method, Json::object());
        if (behaviour.value("drop", false))
            return;
        Json reply{{"method", method}, {"data", behaviour.value("data", Json())}, {"id", request.value("id", "")}};
        if (behaviour.contains("code"))
            reply["code"] = behaviour["code"];
        const QByteArray out = lineOf(reply);
        const int delay = behaviour.value("delayMs", 0);
        if (delay > 0)
            QTimer::singleShot(delay, &socket, [&socket, out] { socket.write(out); });
        else
            socket.write(out);
    }

    Json m_script;
    quint16 m_port;
    QTcpSocket m_link;
    QTcpSocket m_intruder;
    QByteArray m_buffer;
    QByteArray m_intruderBuffer;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::signal(SIGUSR1, hangForGood);
    if (argc != 2)
        return 2;
    const QByteArray scriptText = qgetenv("FAKE_CORE_SCRIPT");
    Json script = scriptText.isEmpty() ? Json::object() : Json::parse(scriptText.toStdString());
    if (!script.is_object())
        script = Json::object();
    std::fprintf(stderr, "fake core: started\n");
    if (script.contains("exitCode"))
        return script["exitCode"].get<int>();
    if (script.value("busy", false))
        std::thread(keepBusy).detach();
    if (!script.value("connect", true))
        return application.exec();
    FakeCore core(script, quint16(QByteArray(argv[1]).toUShort()));
    core.run();
    return application.exec();
}
