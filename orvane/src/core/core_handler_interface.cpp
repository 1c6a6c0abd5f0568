/*
 * Funnels each typed core request: it waits up to the socket wait time-out for a connection,
 * invokes, then checks that the reply's data is of the expected kind. Every failure becomes a
 * CoreReply with no data plus an error log line. A reply with code error also carries the core's
 * text in coreError.
 */
#include "core/core_handler_interface.h"

#include "common/common_print.h"
#include "core/core_errors.h"
#include "models/record_text.h"

namespace {

// Any accepts every reply, null included. Each other kind accepts exactly one JSON type.
bool isOfKind(const Json &data, ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::any:
        return true;
    case ReplyKind::boolean:
        return data.is_boolean();
    case ReplyKind::text:
        return data.is_string();
    case ReplyKind::object:
        return data.is_object();
    }
    // Reached only for a value outside the enum, which then counts as no reply.
    return false;
}

void logError(const QString &text)
{
    commonPrint().log(text, LogLevel::error);
}

} // namespace

void CoreHandlerInterface::setSocketWaitTimeout(std::chrono::milliseconds timeout)
{
    m_socketWaitTimeout = timeout;
}

QCoro::Task<CoreReply> CoreHandlerInterface::invokeChecked(ActionMethod method, Json data, ReplyKind kind,
                                                           std::optional<std::chrono::milliseconds> timeout)
{
    const QString name = enumWire(method);
    const bool connected = co_await waitForConnection(m_socketWaitTimeout);
    if (!connected) {
        // Whole seconds, truncated: the default 20000 ms prints as 20, and 500 ms would print as
        // 0.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_socketWaitTimeout).count();
        logError(QStringLiteral("Invoke pre %1 timeout no core connected within %2s").arg(name).arg(seconds));
        co_return CoreReply{};
    }
    try {
        std::optional<Json> value = co_await invoke(method, std::move(data), timeout);
        // Null data of a typed kind is the empty value of that kind (false, the empty text, no object).
        if (!value || (kind != ReplyKind::any && value->is_null()))
            co_return CoreReply{};
        if (!isOfKind(*value, kind)) {
            logError(QStringLiteral("Invoke %1 error: unexpected reply %2").arg(name, rec::jsonText(*value)));
            co_return CoreReply{};
        }
        co_return CoreReply{std::move(value), std::nullopt};
    } catch (const CoreReplyError &error) {
        logError(QStringLiteral("Invoke %1 error: %2").arg(name, error.message()));
        // Only this path fills coreError, so callers can tell a refusal by the core from a lost or
        // malformed reply.
        co_return CoreReply{std::nullopt, error.coreMessage()};
    } catch (const std::exception &error) {
        logError(QStringLiteral("Invoke %1 error: %2").arg(name, QString::fromUtf8(error.what())));
        co_return CoreReply{};
    }
}
