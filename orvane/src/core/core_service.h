#pragma once

#include "common/completer.h"
#include "core/core_handler_interface.h"
#include "core/core_helper.h"
#include "core/fatal_exit.h"
#include "core/link_line_splitter.h"
#include "models/core_link.h"
#include "platform/process_run_state.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QProcess;
class QTcpServer;
class QTcpSocket;
class QTimer;

struct CoreServiceOptions
{
    // The core executable of a direct start, and its working directory (the application's directory).
    std::function<QString()> corePath;
    std::function<QString()> workingDirectory;
    // The helper service; none for the one beside the application.
    std::shared_ptr<CoreHelper> helper;
    // Binds the server; the loopback address with a port of the system's choice unless a test says otherwise.
    std::function<bool(QTcpServer &)> listen;
    // Called when the server cannot be bound in three tries.
    FatalExit onBindFailure = exitProcessAtOnce;
    std::chrono::milliseconds directConnectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds helperConnectTimeout{std::chrono::seconds(8)};
    // How long a new connection may take to send its authentication line.
    std::chrono::milliseconds authTimeout{std::chrono::seconds(10)};
    // Lines longer than this are dropped unread.
    qsizetype maxLineBytes = qsizetype(32) << 20;
    // An attached core is pinged once a beat; its link's reader answers when the core gets to it, which on a busy
    // machine (a large profile's load beside a build) can take many beats. Silence alone says little, so a silent
    // core's process is looked at: one that has ended is lost at once; one that has used no processor time since
    // the beat before, for this many beats in a row, whatever its state (stopped, hung in the kernel, deadlocked:
    // its link the system keeps open), is lost too. Beats, not time: an event loop that stalled here counts no beat.
    std::chrono::milliseconds heartbeatInterval{std::chrono::seconds(1)};
    int idleBeatsLimit = 5;
    // A silent core that keeps working, or whose process cannot be looked at (one the helper service started), is
    // lost only after a silence no live core reaches, also on a loaded machine.
    int silentBeatsLimit = 60;
};

// The application's end of the core link: a server on 127.0.0.1 with a port chosen at bind time, the one
// attached core connection, the requests waiting for their replies and the core process the application started
// itself. Runs on the event loop; one per process in the application (coreService()), tests make their own.
//
// The link is authenticated: every start makes a new secret that the core receives in TAMSK_LINK_SECRET (or
// through the helper service), and a connection is attached only once its first line is
// {"method":"auth","id":"auth","data":"<secret>"}; any other connection is closed and never replaces the attached
// one.
// The lowest of the application's core layers: the link alone; CoreController puts typed requests on it.
class CoreService : public QObject, public CoreHandlerInterface
{
    Q_OBJECT

public:
    explicit CoreService(CoreServiceOptions options = {}, QObject *parent = nullptr);
    ~CoreService() override;

    QCoro::Task<std::optional<Json>> invoke(ActionMethod method, Json data,
                                            std::optional<std::chrono::milliseconds> timeout) override;
    // After the attached core was lost, false at once until the next start: no core is coming meanwhile.
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit) override;
    bool isConnected() const override;
    QCoro::Task<QString> preload() override;
    // 1. Nothing attached, no own core process and no core started through the helper: yields false.
    // 2. Otherwise closes the connection, completes the waiting requests empty, asks the helper to stop the core,
    //    kills the own core process, and yields true; with `wait`, yields once the closed connection has ended
    //    (at once when there was none).
    QCoro::Task<bool> shutdown(bool wait) override;
    QCoro::Task<bool> destroy() override;

    // Waits for a connection (at most `maxWait`), then writes the text and a line end. False when no connection
    // came, the write failed ("core sendMessage failed (core may have restarted): <error>") or `abandoned` says
    // the text is no longer wanted.
    QCoro::Task<bool> sendMessage(QByteArray text, std::chrono::milliseconds maxWait,
                                  std::function<bool()> abandoned = {});
    // Handles one decoded reply or event.
    void handleResult(ActionResult result);
    // Starts the core, through the helper when it is usable, else directly, and waits until it has connected.
    QCoro::Task<void> start();

    // Requests sent and not answered, timed out or torn down yet.
    qsizetype pendingRequestCount() const;

    // The bound port; waits for the bind.
    QCoro::Task<quint16> serverPort();

Q_SIGNALS:
    // A core connection has been attached.
    void attached();

private:
    QCoro::Task<void> initServer();
    QCoro::Task<std::optional<Json>> sendAndAwait(QString id, QByteArray line, std::chrono::milliseconds limit,
                                                  Completer<std::optional<Json>> entry);
    void acceptConnections();
    void authenticate(QTcpSocket *socket);
    void attachSocket(QTcpSocket *socket, const QByteArray &firstBytes);
    void destroySocket();
    void clearCompleter();
    void readAttached();
    void enqueueLines(QByteArrayView chunk);
    QCoro::Task<void> pumpLines();
    QCoro::Task<ActionResult> decodeLine(QByteArray line);
    void attachedStreamEnded(QTcpSocket *socket);
    // How long the end of a process's link waits for the process's exit to report the loss instead.
    static constexpr std::chrono::milliseconds exitAfterStreamEndWait{1000};
    void coreLost(const QString &message);
    // coreLost once every line the core sent before it went has been handled: its own crash event names the cause
    // better than the exit, and a reply it sent still answers its request.
    void coreLostAfterItsLines(const QString &message);
    void beat();
    // Why the attached core, silent for another beat, counts as lost; none while it may still answer.
    std::optional<QString> silentCoreLost();
    platform::ProcessRunState coreRunState() const;
    QCoro::Task<void> startDirectly(QString port);
    void forgetProcess();

    CoreServiceOptions m_options;
    QTcpServer *m_server = nullptr;
    Completer<bool> m_serverBound;
    QPointer<QTcpSocket> m_socket;
    Completer<bool> m_connectionEnded;
    QHash<QString, Completer<std::optional<Json>>> m_pending;
    QProcess *m_process = nullptr;
    bool m_helperStarted = false;
    // The attached core was lost and no start has begun since: no core is coming that a request could wait for.
    bool m_lostUntilStart = false;
    QString m_secret;
    QTimer *m_heartbeat = nullptr;
    bool m_heardSinceBeat = false;
    int m_silentBeats = 0;
    int m_idleBeats = 0;
    // The processor time of the core's process at the last beat.
    std::optional<qint64> m_lastProcessorTimeMs;
    LinkLineSplitter m_splitter;
    std::deque<QByteArray> m_lines;
    bool m_pumping = false;
    std::optional<QString> m_lostAfterLines;
    // Coroutines that outlive a step check it before touching the service again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The application's core link, created on first use and kept until exit.
CoreService &coreService();
