/*
 * Runs one HTTP exchange over a QNetworkAccessManager, following redirects itself.
 * performHttpExchange loops over hops, handing each to performHop. performHop sends one request
 * with Qt's redirect following off, watches it with an ExchangeWatchdog, optionally caps its body
 * with a BoundedBody and honours the cancel token, then turns the finished reply into an
 * HttpExchangeResult. A redirect answer yields the next hop through redirectedHop, and all hops
 * share the whole exchange's time bound. Failures are reported in the result's failure field with
 * a kind and a message.
 */
#include "services/http_exchange.h"

#include "common/application_network_manager.h"
#include "services/bounded_body.h"
#include "services/reply_deleter.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Watches one reply and aborts it when a time bound runs out, remembering which one.
class ExchangeWatchdog : public QObject
{
public:
    // The connect, headers and total timers start at once, while send and receive follow the
    // reply's progress; a bound of zero or less leaves its timer unused.
    ExchangeWatchdog(QNetworkReply *reply, const HttpExchangeTimeouts &timeouts)
        : QObject(reply), m_reply(reply), m_timeouts(timeouts)
    {
        setUpTimer(m_connectTimer, BffFailureKind::connectionTimeout, QStringLiteral("The connection timed out"));
        setUpTimer(m_sendTimer, BffFailureKind::sendTimeout, QStringLiteral("Sending the request timed out"));
        setUpTimer(m_receiveTimer, BffFailureKind::receiveTimeout, QStringLiteral("Receiving the answer timed out"));
        setUpTimer(m_headersTimer, BffFailureKind::receiveTimeout,
                   QStringLiteral("The answer's status and headers did not arrive in time"));
        setUpTimer(m_totalTimer, BffFailureKind::receiveTimeout, QStringLiteral("The request timed out"));

        startIfBounded(m_connectTimer, m_timeouts.connect);
        startIfBounded(m_headersTimer, m_timeouts.headers);
        startIfBounded(m_totalTimer, m_timeouts.total);

        // Upload progress of at least one byte shows the connection stands, so the connect bound
        // ends and the send bound starts, restarted by each further progress.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent <= 0) {
                return;
            }
            m_connectTimer.stop();
            startIfBounded(m_sendTimer, m_timeouts.send);
        });
        // Once the request is out, the receive bound begins.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            m_connectTimer.stop();
            m_sendTimer.stop();
            startIfBounded(m_receiveTimer, m_timeouts.receive);
        });
        // Headers end the connect, send and headers bounds, whichever still run, and restart the
        // receive bound.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_connectTimer.stop();
            m_sendTimer.stop();
            m_headersTimer.stop();
            startIfBounded(m_receiveTimer, m_timeouts.receive);
        });
        // Each chunk restarts the receive bound, so it limits the gap between chunks and not the
        // whole download, which the total timer bounds.
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this] { startIfBounded(m_receiveTimer, m_timeouts.receive); });
    }

    const std::optional<BffFailureKind> &firedKind() const
    {
        return m_firedKind;
    }
    const QString &firedMessage() const
    {
        return m_firedMessage;
    }

private:
    void setUpTimer(QTimer &timer, BffFailureKind kind, QString message)
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, kind, message] { fire(kind, message); });
    }

    static void startIfBounded(QTimer &timer, std::chrono::milliseconds bound)
    {
        if (bound.count() > 0) {
            timer.start(bound);
        }
    }

    void fire(BffFailureKind kind, const QString &message)
    {
        // Only the first bound to run out is recorded, and none once the reply has finished, so a
        // late timer cannot relabel a completed reply.
        if (m_firedKind || m_reply->isFinished()) {
            return;
        }
        m_firedKind = kind;
        m_firedMessage = message;
        m_connectTimer.stop();
        m_sendTimer.stop();
        m_receiveTimer.stop();
        m_headersTimer.stop();
        m_totalTimer.stop();
        // The abort finishes the reply and so ends the co_await in performHop; the recorded kind
        // then tells this timeout apart from other aborts.
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    HttpExchangeTimeouts m_timeouts;
    QTimer m_connectTimer;
    QTimer m_sendTimer;
    QTimer m_receiveTimer;
    QTimer m_headersTimer;
    QTimer m_totalTimer;
    std::optional<BffFailureKind> m_firedKind;
    QString m_firedMessage;
};

// Errors of the transport itself; any other error comes with an HTTP status that did arrive.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below 200; content, protocol and server errors from
    // 200 up accompany an HTTP status.
    const int code = static_cast<int>(error);
    return code > 0 && code < 200;
}

BffFailureKind failureKindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return BffFailureKind::connectionError;
    case QNetworkReply::TimeoutError:
        return BffFailureKind::receiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return BffFailureKind::badCertificate;
    case QNetworkReply::OperationCanceledError:
        return BffFailureKind::cancelled;
    default:
        // Any other error, such as a content error without a status, maps to unknown.
        return BffFailureKind::unknown;
    }
}

HttpExchangeResult failedResult(BffFailureKind kind, QString message)
{
    HttpExchangeResult result;
    result.failure = kind;
    result.failureMessage = std::move(message);
    return result;
}

HttpExchangeResult cancelledResult()
{
    return failedResult(BffFailureKind::cancelled, QStringLiteral("The request was cancelled"));
}

// One request of an exchange, sent anew for every redirect.
struct Hop
{
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// Sends one request, without following a redirect, and waits for its end.
QCoro::Task<HttpExchangeResult> performHop(QNetworkAccessManager &manager, const Hop &hop,
                                           const HttpExchangeRequest &request, HttpExchangeTimeouts timeouts)
{
    QNetworkRequest networkRequest(hop.url);
    for (const auto &[name, value] : hop.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // With the manual policy, Qt hands a redirect answer back as it is, and performHttpExchange
    // decides what follows.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A GET without a body uses get(); any other method, or a GET with a body, goes through
    // sendCustomRequest with the method as its verb.
    QNetworkReply *started = hop.method == "GET" && hop.body.isEmpty()
                                 ? manager.get(networkRequest)
                                 : manager.sendCustomRequest(networkRequest, hop.method, hop.body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(started);
    // Both helpers are children of the reply and are deleted along with it.
    auto *watchdog = new ExchangeWatchdog(started, timeouts);
    BoundedBody *boundedBody = request.maxBodyBytes > 0 ? new BoundedBody(started, request.maxBodyBytes) : nullptr;
    // Shared between the slot and this coroutine, so a cancel flagged by the slot is visible here
    // after the reply ends.
    const auto cancelled = std::make_shared<bool>(false);
    if (request.cancelToken) {
        // The reply is the connection's context, so the connection ends with the reply; a cancel
        // after the reply finished changes nothing.
        QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, started, [started, cancelled] {
            if (!started->isFinished()) {
                *cancelled = true;
                started->abort();
            }
        });
    }

    co_await started;

    // The checks run from the most specific cause down: a cancel, a size refusal and a watchdog
    // bound all end with an abort, which would otherwise show as a plain network error.
    if (*cancelled) {
        co_return cancelledResult();
    }
    if (boundedBody && boundedBody->tooLarge()) {
        HttpExchangeResult result =
            failedResult(BffFailureKind::badResponse,
                         QStringLiteral("The answer is longer than %1 bytes").arg(request.maxBodyBytes));
        result.bodyTooLarge = true;
        co_return result;
    }
    if (watchdog->firedKind()) {
        co_return failedResult(*watchdog->firedKind(), watchdog->firedMessage());
    }
    const QNetworkReply::NetworkError error = started->error();
    const QVariant status = started->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transport error, or any error without a status, is a failure; an error with a status, such
    // as a 404, goes on as an ordinary answer with its status and body.
    if (isTransportError(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        QString message = started->errorString();
        // The error text may contain the full URL, so it is replaced by its redacted form.
        message.replace(hop.url.toString(), redactedUrl(hop.url));
        co_return failedResult(failureKindOf(error), message);
    }
    HttpExchangeResult result;
    if (status.isValid()) {
        result.status = status.toInt();
    }
    result.headers = started->rawHeaderPairs();
    // Without a bound the body is read in one go from the reply.
    result.body = boundedBody ? boundedBody->take() : started->readAll();
    co_return result;
}

std::optional<QUrl> redirectTarget(const QUrl &from, const HttpExchangeResult &answer)
{
    // Only these statuses redirect, so a 304, or a 302 without Location, comes back as a plain
    // answer.
    static const QList<int> redirectStatuses{301, 302, 303, 307, 308};
    if (!answer.status || !redirectStatuses.contains(*answer.status)) {
        return std::nullopt;
    }
    for (const auto &[name, value] : answer.headers) {
        if (name.compare("Location", Qt::CaseInsensitive) == 0) {
            // The first Location header, matched in any letter case, is resolved against the
            // current URL, so a relative 'c' on the path '/a/b' gives '/a/c'.
            return from.resolved(QUrl::fromEncoded(value.trimmed()));
        }
    }
    return std::nullopt;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // port(-1) gives -1 for an absent port, so an explicit default port and no port count as
    // different origins.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// The request a redirect asks for: 303, and 301 or 302 after a POST, go on as a GET without a body, as browsers
// do; 307 and 308 repeat the request as it was. Credentials go to the origin they were meant for only.
Hop redirectedHop(Hop hop, int status, const QUrl &target)
{
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
        // A HEAD keeps its method; only the body and Content-Type are dropped.
        if (hop.method != "HEAD") {
            hop.method = "GET";
        }
        hop.body.clear();
        hop.headers.removeIf(
            [](const auto &header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    if (!sameOrigin(hop.url, target)) {
        // Leaving the origin drops Authorization; all other headers carry over.
        hop.headers.removeIf(
            [](const auto &header) { return header.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
    }
    hop.url = target;
    return hop;
}

} // namespace

QCoro::Task<HttpExchangeResult> performHttpExchange(QNetworkAccessManager &manager, HttpExchangeRequest request)
{
    // A token that is already cancelled means nothing is sent.
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        co_return cancelledResult();
    }
    // Redirects are followed here, one new request each: the stack's own following sends a request again over a
    // connection that the server closed after its redirect, so that hops are asked twice and chains break off.
    QElapsedTimer clock;
    clock.start();
    Hop hop{request.method, request.url, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        HttpExchangeTimeouts timeouts = request.timeouts;
        // For example, a 30 s total with 29.99 s spent leaves 10 ms; with 31 s spent it leaves 1
        // ms, so the next hop's total timer fires at once as a timeout.
        if (request.timeouts.total.count() > 0) {
            // What is left of the whole exchange's bound; at least a moment, so that the bound fires as itself.
            timeouts.total = std::max(request.timeouts.total - std::chrono::milliseconds(clock.elapsed()),
                                      std::chrono::milliseconds(1));
        }
        HttpExchangeResult result = co_await performHop(manager, hop, request, timeouts);
        // A failed hop ends the exchange with that failure.
        if (result.failure) {
            co_return result;
        }
        const std::optional<QUrl> target = redirectTarget(hop.url, result);
        if (!target) {
            co_return result;
        }
        // With maxHttpRedirects at N, N redirects are followed, and the exchange fails if the
        // answer to hop N+1 is again a redirect.
        if (redirects == maxHttpRedirects) {
            co_return failedResult(BffFailureKind::connectionError,
                                   QStringLiteral("Too many redirects (%1)").arg(redactedUrl(request.url)));
        }
        const QString scheme = target->scheme();
        // Only http and https targets are followed.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            co_return failedResult(
                BffFailureKind::connectionError,
                QStringLiteral("A redirect to an unsupported address (%1)").arg(redactedUrl(request.url)));
        }
        // A step down from https to http is refused, while http to https is allowed.
        if (hop.url.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
            co_return failedResult(BffFailureKind::connectionError,
                                   QStringLiteral("An insecure redirect (%1)").arg(redactedUrl(request.url)));
        }
        // status holds a value here, because redirectTarget returns a target only for an answer
        // that has one.
        hop = redirectedHop(std::move(hop), *result.status, *target);
    }
}

QNetworkAccessManager &bffNetworkAccessManager()
{
    // One manager for the whole process, built on the first call.
    static ApplicationNetworkManager manager;
    return manager.get();
}
