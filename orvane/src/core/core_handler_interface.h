#pragma once

#include "common/json.h"
#include "models/action_method.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// What one request of a typed operation came back with.
struct CoreReply
{
    // The reply's data: the core answered with success and the data is of the kind the operation expects.
    std::optional<Json> data;
    // The core's text when it answered with code error.
    std::optional<QString> coreError;
};

// The kind of data an operation expects. Data of another kind does not complete the operation: it counts as no
// reply (and is logged).
enum class ReplyKind
{
    any,
    boolean,
    text,
    object,
};

// The core link as the typed operations use it. The transport (CoreService) supplies the request itself, the
// connection state and the life cycle; this class adds the one funnel through which every typed operation sends,
// which reports failure by an empty reply and a log line rather than by throwing.
class CoreHandlerInterface
{
public:
    static constexpr std::chrono::milliseconds defaultSocketWaitTimeout{std::chrono::seconds(20)};

    virtual ~CoreHandlerInterface() = default;

    // Sends one request and yields the reply's data, or none (no reply within the time-out, 180 s when none is
    // given; a send that failed; the link torn down). A reply with code error fails with CoreReplyError.
    virtual QCoro::Task<std::optional<Json>> invoke(ActionMethod method, Json data,
                                                    std::optional<std::chrono::milliseconds> timeout) = 0;
    // True once a core connection is attached, false when none is within `limit`.
    virtual QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit) = 0;
    virtual bool isConnected() const = 0;
    // Starts the core and waits until it has connected; yields the empty text. Start failures propagate.
    virtual QCoro::Task<QString> preload() = 0;
    // Tears the link down; see CoreService::shutdown.
    virtual QCoro::Task<bool> shutdown(bool wait) = 0;
    // Shuts down without waiting and closes the server, once, on exit.
    virtual QCoro::Task<bool> destroy() = 0;

    // Waits for a connection at most the socket wait time-out (else logs "Invoke pre <method> timeout <error>"
    // at error level), then invokes; a failure, a reply with code error or data of the wrong kind is logged as
    // "Invoke <method> error: <error>" at error level. Never throws.
    QCoro::Task<CoreReply> invokeChecked(ActionMethod method, Json data, ReplyKind kind,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Tests shorten the wait for a connection.
    void setSocketWaitTimeout(std::chrono::milliseconds timeout);

private:
    std::chrono::milliseconds m_socketWaitTimeout = defaultSocketWaitTimeout;
};
