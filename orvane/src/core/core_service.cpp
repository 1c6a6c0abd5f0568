#include "core/core_service.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/console_print.h"
#include "common/json_decode.h"
#include "common/retry.h"
#include "common/utils.h"
#include "common/with_timeout.h"
#include "core/complete_later.h"
#include "core/core_errors.h"
#include "core/core_event_manager.h"
#include "core/link_secret.h"
#include "models/record_text.h"
#include "platform/process_run_state.h"
#include "text/utf8.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto defaultRequestTimeout = std::chrono::milliseconds(180s);
// An authentication line is about a hundred bytes; a peer that sends more without a line end is not a core.
constexpr qsizetype maxAuthLineBytes = 4096;
// A closed connection that does not finish its close in this time is cut off.
constexpr auto closeGrace = std::chrono::milliseconds(3s);

struct StartOutcome
{
    enum class Kind
    {
        connected,
        exited,
        timedOut,
    };
    Kind kind = Kind::connected;
    int exitCode = 0;
};

void refuse(QTcpSocket *socket, const QString &reason)
{
    consolePrint(QStringLiteral("core link: refused a connection: ") + reason);
    socket->abort();
    socket->deleteLater();
}

} // namespace

CoreService::CoreService(CoreServiceOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_splitter(m_options.maxLineBytes)
{
    if (!m_options.corePath)
        m_options.corePath = [] { return appPath().corePathForProcessStart(); };
    if (!m_options.workingDirectory)
        m_options.workingDirectory = [] { return appPath().executableDirPath(); };
    if (!m_options.helper)
        m_options.helper = makeHelperServiceCoreHelper();
    if (!m_options.listen)
        m_options.listen = [](QTcpServer &server) { return server.listen(QHostAddress(QHostAddress::LocalHost), 0); };
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &CoreService::acceptConnections);
    m_heartbeat = new QTimer(this);
    m_heartbeat->setInterval(m_options.heartbeatInterval);
    connect(m_heartbeat, &QTimer::timeout, this, &CoreService::beat);
    initServer();
}

CoreService::~CoreService() = default;

QCoro::Task<void> CoreService::initServer()
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto failed = [](bool ok) { return !ok; };
    // The attempt does not suspend, so the lambda's capture of `this` cannot outlive the service.
    const auto attempt = [this]() -> QCoro::Task<bool> { co_return m_options.listen(*m_server); };
    const bool bound = co_await retry(failed, attempt);
    if (alive.expired())
        co_return;
    if (!bound) {
        m_options.onBindFailure(0);
        co_return;
    }
    m_serverBound.complete(true);
}

QCoro::Task<quint16> CoreService::serverPort()
{
    co_await m_serverBound.future();
    co_return m_server->serverPort();
}

bool CoreService::isConnected() const
{
    return !m_socket.isNull();
}

qsizetype CoreService::pendingRequestCount() const
{
    return m_pending.size();
}

void CoreService::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        authenticate(socket);
}

void CoreService::authenticate(QTcpSocket *socket)
{
    // A peer that hangs up before it has authenticated just goes away.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            [socket] { refuse(socket, QStringLiteral("no authentication line in time")); });
    deadline->start(m_options.authTimeout);

    auto firstBytes = std::make_shared<QByteArray>();
    const auto readFirstLine = [this, socket, firstBytes, deadline] {
        firstBytes->append(socket->readAll());
        qsizetype end = -1;
        for (qsizetype i = 0; i < firstBytes->size() && end < 0; ++i) {
            if (firstBytes->at(i) == '\n' || firstBytes->at(i) == '\r')
                end = i;
        }
        if (end < 0) {
            if (firstBytes->size() > maxAuthLineBytes) {
                QObject::disconnect(socket, nullptr, this, nullptr);
                refuse(socket, QStringLiteral("first line too long"));
            }
            return;
        }
        QObject::disconnect(socket, nullptr, this, nullptr);
        delete deadline;
        if (!isAuthLine(firstBytes->left(end), m_secret)) {
            refuse(socket, QStringLiteral("it did not authenticate"));
            return;
        }
        attachSocket(socket, firstBytes->mid(end + 1));
    };
    connect(socket, &QIODevice::readyRead, this, readFirstLine);
    if (socket->bytesAvailable() > 0)
        readFirstLine();
}

void CoreService::attachSocket(QTcpSocket *socket, const QByteArray &firstBytes)
{
    destroySocket();
    // From here on the service decides when the socket goes away.
    QObject::disconnect(socket, &QAbstractSocket::disconnected, nullptr, nullptr);
    m_socket = socket;
    m_splitter.reset();
    m_heardSinceBeat = true;
    m_silentBeats = 0;
    m_idleBeats = 0;
    m_lastProcessorTimeMs.reset();
    m_heartbeat->start();
    connect(socket, &QIODevice::readyRead, this, &CoreService::readAttached);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { attachedStreamEnded(socket); });
    enqueueLines(firstBytes);
    if (socket->bytesAvailable() > 0)
        readAttached();
    Q_EMIT attached();
    if (socket == m_socket && socket->state() == QAbstractSocket::UnconnectedState)
        attachedStreamEnded(socket);
}

void CoreService::destroySocket()
{
    QTcpSocket *old = m_socket;
    if (!old)
        return;
    m_socket = nullptr;
    m_heartbeat->stop();
    m_lostAfterLines.reset();
    QObject::disconnect(old, nullptr, this, nullptr);
    Completer<bool> ended = m_connectionEnded;
    connect(old, &QAbstractSocket::disconnected, old, [ended] { completeLater(ended, true); });
    connect(old, &QAbstractSocket::disconnected, old, &QObject::deleteLater);
    old->disconnectFromHost();
    if (old->state() == QAbstractSocket::UnconnectedState) {
        completeLater(ended, true);
        old->deleteLater();
    } else {
        QTimer::singleShot(closeGrace, old, [old] { old->abort(); });
    }
}

void CoreService::clearCompleter()
{
    // Completing resumes the waiting requests at once; they must not find the table half walked. The table is
    // emptied first: a request completed here is no longer waiting for anything.
    const QList<Completer<std::optional<Json>>> entries = m_pending.values();
    m_pending.clear();
    for (auto entry : entries)
        entry.complete(std::nullopt);
}

void CoreService::readAttached()
{
    if (!m_socket)
        return;
    const QByteArray chunk = m_socket->readAll();
    if (!chunk.isEmpty())
        m_heardSinceBeat = true;
    enqueueLines(chunk);
}

void CoreService::beat()
{
    if (!m_socket)
        return;
    // Any byte is a sign of life: a reply, an event, a part of a long line, or the answer to a ping.
    if (std::exchange(m_heardSinceBeat, false)) {
        m_silentBeats = 0;
        m_idleBeats = 0;
        // The first silent beat tells by this whether the core still worked after its last word.
        m_lastProcessorTimeMs = coreRunState().processorTimeMs;
    } else if (const std::optional<QString> lost = silentCoreLost()) {
        coreLostAfterItsLines(*lost);
        return;
    }
    const Action ping{.method = ActionMethod::ping, .data = nullptr, .id = QStringLiteral("ping")};
    m_socket->write(QByteArray::fromStdString(ping.toJson().dump()) + '\n');
}

platform::ProcessRunState CoreService::coreRunState() const
{
    // Only the process the application started itself can be looked at; a core of the helper service is judged by
    // its silence alone.
    return m_process ? platform::processRunState(m_process->processId()) : platform::ProcessRunState{};
}

std::optional<QString> CoreService::silentCoreLost()
{
    ++m_silentBeats;
    const platform::ProcessRunState state = coreRunState();
    if (state.phase == platform::ProcessRunState::Phase::ended)
        return QStringLiteral("core process ended without closing the link");
    // A silent core that works (a large load on a busy machine) uses processor time; one that has used none since
    // the beat before is stopped, hung or deadlocked, whatever the system calls its state, and will not answer.
    const std::optional<qint64> processorTime = std::exchange(m_lastProcessorTimeMs, state.processorTimeMs);
    if (processorTime && state.processorTimeMs && *state.processorTimeMs == *processorTime)
        ++m_idleBeats;
    else
        m_idleBeats = 0;
    if (m_idleBeats >= m_options.idleBeatsLimit || m_silentBeats >= m_options.silentBeatsLimit)
        return QStringLiteral("core stopped answering the link");
    return std::nullopt;
}

void CoreService::enqueueLines(QByteArrayView chunk)
{
    LinkLineSplitter::Lines split = m_splitter.feed(chunk);
    for (int i = 0; i < split.droppedOverlong; ++i)
        consolePrint(QStringLiteral("core link dropped a line longer than %1 bytes").arg(m_options.maxLineBytes));
    for (QByteArray &line : split.lines)
        m_lines.push_back(std::move(line));
    if (!m_pumping && !m_lines.empty())
        pumpLines();
}

QCoro::Task<void> CoreService::pumpLines()
{
    // One line at a time, so that replies and events are handled in the order they arrived, also when a long
    // line is decoded on a worker.
    m_pumping = true;
    const std::weak_ptr<bool> alive = m_alive;
    while (!m_lines.empty()) {
        QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        QString failure;
        try {
            ActionResult result = co_await decodeLine(std::move(line));
            if (alive.expired())
                co_return;
            handleResult(std::move(result));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (alive.expired())
            co_return;
        if (!failure.isEmpty())
            consolePrint(QStringLiteral("core link dropped a line: ") + failure);
    }
    m_pumping = false;
    if (const std::optional<QString> lost = std::exchange(m_lostAfterLines, std::nullopt); lost && m_socket)
        coreLost(*lost);
}

QCoro::Task<ActionResult> CoreService::decodeLine(QByteArray line)
{
    if (!text::isWellFormedUtf8(std::string_view(line.constData(), line.size())))
        throw CoreLinkError(QStringLiteral("not valid UTF-8"));
    Json json = co_await commonToJSON(line.trimmed().toStdString());
    if (!json.is_object())
        throw CoreLinkError(QStringLiteral("not a JSON object"));
    // The data (a whole profile for getConfig) is moved into the result rather than copied with the record.
    Json data;
    if (const auto found = json.find("data"); found != json.end())
        data = std::exchange(*found, nullptr);
    ActionResult result = ActionResult::fromJson(json);
    result.data = std::move(data);
    co_return result;
}

void CoreService::handleResult(ActionResult result)
{
    std::optional<Completer<std::optional<Json>>> entry;
    if (result.id && m_pending.contains(*result.id))
        entry = m_pending.take(*result.id);

    if (result.code == ResultType::error) {
        if (entry)
            entry->completeError(std::make_exception_ptr(CoreReplyError(rec::jsonText(result.data))));
        return;
    }
    if (result.id && result.id->isEmpty()) {
        coreEventManager().sendEvent(CoreEvent::fromJson(result.data));
        return;
    }
    if (entry)
        entry->complete(std::move(result.data));
}

void CoreService::attachedStreamEnded(QTcpSocket *socket)
{
    m_connectionEnded.complete(true);
    if (socket != m_socket)
        return;
    // A core of ours that ends (killed, crashed) closes its link as it goes, and its exit, which names the cause,
    // follows within moments: the end of the stream speaks for the loss only when the process outlives a short wait.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        QTimer::singleShot(exitAfterStreamEndWait, this, [this, ended = QPointer<QTcpSocket>(socket)] {
            if (ended && ended == m_socket)
                coreLostAfterItsLines(QStringLiteral("core closed the link"));
        });
        return;
    }
    coreLostAfterItsLines(QStringLiteral("core closed the link"));
}

void CoreService::coreLostAfterItsLines(const QString &message)
{
    if (!m_socket || m_lostAfterLines)
        return;
    // The first word on the loss stands; the end of the stream that the reads below may hand over is the same loss.
    m_lostAfterLines = message;
    // What the kernel still holds for us, too: the process may be reported gone before its last bytes were read.
    m_socket->waitForReadyRead(0);
    if (m_socket)
        readAttached();
    // Reported here unless the lines are still being handled (the pump reports it when it is done) or were
    // handled meanwhile and reported it already.
    if (m_socket && !m_pumping && m_lines.empty()) {
        m_lostAfterLines.reset();
        coreLost(message);
    }
}

void CoreService::coreLost(const QString &message)
{
    // A dead core must not be taken for a connected one: the link is torn down here, and the crash event tells
    // the rest of the application, as the core's own crash event would.
    consolePrint(QStringLiteral("core link lost: ") + message);
    m_lostUntilStart = true;
    destroySocket();
    clearCompleter();
    coreEventManager().sendEvent(CoreEvent{.type = CoreEventType::crash, .data = message.toStdString()});
}

QCoro::Task<bool> CoreService::waitForConnection(std::chrono::milliseconds limit)
{
    if (m_socket)
        co_return true;
    if (limit <= 0ms || m_lostUntilStart)
        co_return false;
    Completer<bool> outcome;
    QObject guard;
    connect(this, &CoreService::attached, &guard, [outcome] { completeLater(outcome, true); });
    QTimer::singleShot(limit, &guard, [outcome] { completeLater(outcome, false); });
    const bool connected = co_await outcome.future();
    co_return connected;
}

QCoro::Task<bool> CoreService::sendMessage(QByteArray text, std::chrono::milliseconds maxWait,
                                           std::function<bool()> abandoned)
{
    const std::weak_ptr<bool> alive = m_alive;
    const bool connected = co_await waitForConnection(maxWait);
    if (alive.expired() || !connected || !m_socket || (abandoned && abandoned()))
        co_return false;
    text.append('\n');
    if (m_socket->write(text) != text.size()) {
        commonPrint().log(QStringLiteral("core sendMessage failed (core may have restarted): ") +
                              m_socket->errorString(),
                          LogLevel::warning);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<Json>> CoreService::invoke(ActionMethod method, Json data,
                                                     std::optional<std::chrono::milliseconds> timeout)
{
    const auto limit = timeout.value_or(defaultRequestTimeout);
    const QString id = enumWire(method) + QLatin1Char('#') + utils().id();
    Completer<std::optional<Json>> entry;
    m_pending.insert(id, entry);
    const Action action{.method = method, .data = std::move(data), .id = id};
    QByteArray line = QByteArray::fromStdString(action.toJson().dump());

    TimeoutOptions<std::optional<Json>> options;
    options.timeout = limit;
    options.cleanupContext = this;
    options.onCleanup = [this, id] {
        const auto found = m_pending.constFind(id);
        if (found == m_pending.cend())
            return;
        Completer<std::optional<Json>> stale = found.value();
        m_pending.erase(found);
        stale.complete(std::nullopt);
    };

    // The time-out covers the send as well: a request issued while no core is attached gives up with it instead
    // of waiting for the next core and reaching it long after its caller has moved on.
    QCoro::Task<std::optional<Json>> exchange = sendAndAwait(id, std::move(line), limit, entry);
    QCoro::Task<std::optional<Json>> bounded = withTimeout(std::move(exchange), std::move(options));
    co_return co_await bounded;
}

QCoro::Task<std::optional<Json>> CoreService::sendAndAwait(QString id, QByteArray line, std::chrono::milliseconds limit,
                                                           Completer<std::optional<Json>> entry)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Named first: GCC 12 destroys a temporary argument of a coroutine call inside co_await twice.
    std::function<bool()> abandoned = [entry] { return entry.isCompleted(); };
    const bool sent = co_await sendMessage(std::move(line), limit, std::move(abandoned));
    if (!sent) {
        if (!alive.expired())
            m_pending.remove(id);
        entry.complete(std::nullopt);
        co_return std::nullopt;
    }
    co_return co_await entry.future();
}

QCoro::Task<QString> CoreService::preload()
{
    co_await m_serverBound.future();
    co_await start();
    co_return QString();
}

QCoro::Task<void> CoreService::start()
{
    m_lostUntilStart = false;
    if (m_process)
        co_await shutdown(false);
    const quint16 portNumber = co_await serverPort();
    const QString port = QString::number(portNumber);

    const std::shared_ptr<CoreHelper> helper = m_options.helper;
    if (co_await helper->isUsable()) {
        // A fresh secret for every attempt: a core of an abandoned attempt that connects late is refused.
        m_secret = createLinkSecret();
        if (co_await helper->startCore(port, m_secret)) {
            m_helperStarted = true;
            if (co_await waitForConnection(m_options.helperConnectTimeout))
                co_return;
            co_await helper->stopCore();
            m_secret = createLinkSecret();
            if (co_await helper->startCore(port, m_secret)) {
                if (co_await waitForConnection(m_options.helperConnectTimeout))
                    co_return;
            }
            commonPrint().log(QStringLiteral("helper started core but socket not connected, fallback to direct start"),
                              LogLevel::warning);
        }
    }
    co_await startDirectly(port);
}

QCoro::Task<void> CoreService::startDirectly(QString port)
{
    const QString path = m_options.corePath();
    const QString workingDirectory = m_options.workingDirectory();
    commonPrint().log(QStringLiteral("core executable path: %1, exists=%2")
                          .arg(path, QFileInfo::exists(path) ? QStringLiteral("true") : QStringLiteral("false")));

    m_secret = createLinkSecret();
    auto *process = new QProcess(this);
    process->setProgram(path);
    process->setArguments({port});
    process->setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(linkSecretVariable), m_secret);
    process->setProcessEnvironment(environment);
    // Standard output is drained into nothing; error output goes to the log.
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this, [process] {
        const QString text = QString::fromUtf8(process->readAllStandardError());
        if (!text.isEmpty())
            commonPrint().log(text, LogLevel::warning);
    });

    bool processStarted = false;
    {
        Completer<bool> started;
        QObject guard;
        connect(process, &QProcess::started, &guard, [started] { completeLater(started, true); });
        connect(process, &QProcess::errorOccurred, &guard, [started](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                completeLater(started, false);
        });
        process->start();
        processStarted = co_await started.future();
    }
    if (!processStarted) {
        const QString error = process->errorString();
        commonPrint().log(QStringLiteral("Process.start failed: exec=%1 arg=%2 wd=%3 err=%4")
                              .arg(path, port, workingDirectory, error),
                          LogLevel::warning);
        process->deleteLater();
        throw CoreProcessStartError(error);
    }
    m_process = process;
    connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        if (process == m_process && m_socket)
            coreLostAfterItsLines(QStringLiteral("core exited, code=%1").arg(exitCode));
    });

    if (m_socket)
        co_return;
    Completer<StartOutcome> outcome;
    QObject guard;
    connect(this, &CoreService::attached, &guard, [outcome] { completeLater(outcome, StartOutcome{}); });
    connect(process, &QProcess::finished, &guard, [outcome](int exitCode) {
        completeLater(outcome, StartOutcome{StartOutcome::Kind::exited, exitCode});
    });
    QTimer::singleShot(m_options.directConnectTimeout, &guard, [outcome] {
        completeLater(outcome, StartOutcome{StartOutcome::Kind::timedOut, 0});
    });
    if (process->state() == QProcess::NotRunning)
        completeLater(outcome, StartOutcome{StartOutcome::Kind::exited, process->exitCode()});

    const StartOutcome result = co_await outcome.future();
    if (result.kind != StartOutcome::Kind::connected && process == m_process) {
        // A core that never connected is of no use: it is ended now rather than left running until the next
        // shutdown, which then has no connection to wait for.
        forgetProcess();
    }
    switch (result.kind) {
    case StartOutcome::Kind::connected:
        co_return;
    case StartOutcome::Kind::exited:
        throw CoreStartError(QStringLiteral("core exited before socket attach, code=%1").arg(result.exitCode));
    case StartOutcome::Kind::timedOut:
        throw CoreStartError(
            QStringLiteral("core startup timeout (socket not attached) after %1s")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_options.directConnectTimeout).count()));
    }
}

void CoreService::forgetProcess()
{
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    QObject::disconnect(process, nullptr, this, nullptr);
    // It goes away by itself once it has ended, whatever becomes of the service; an application that ends first
    // reaps it on its way out rather than leave it behind.
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(QCoreApplication::instance(), &QObject::destroyed, process, [process] {
        process->waitForFinished(1000);
        delete process;
    });
    process->kill();
}

QCoro::Task<bool> CoreService::shutdown(bool wait)
{
    if (!m_socket && !m_process && !m_helperStarted)
        co_return false;
    Completer<bool> ended;
    m_connectionEnded = ended;
    const bool hadSocket = !m_socket.isNull();
    destroySocket();
    // Without a connection there is nothing whose end could be awaited: a failed start must not hang here.
    if (!hadSocket)
        ended.complete(true);
    // No core of an earlier start may attach any more.
    m_secret.clear();
    clearCompleter();

    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<CoreHelper> helper = m_options.helper;
    co_await helper->stopCore();
    if (alive.expired())
        co_return true;
    m_helperStarted = false;
    forgetProcess();
    if (!wait)
        co_return true;
    const bool result = co_await ended.future();
    co_return result;
}

QCoro::Task<bool> CoreService::destroy()
{
    co_await m_serverBound.future();
    co_await shutdown(false);
    m_server->close();
    co_return true;
}

CoreService &coreService()
{
    static CoreService *instance = new CoreService;
    return *instance;
}
