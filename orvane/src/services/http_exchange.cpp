#include "services/http_exchange.h"

#include "common/application_network_manager.h"
#include "services/bounded_body.h"
#include "services/reply_deleter.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// Watches one reply and aborts it when a time bound runs out, remembering which one.
class ExchangeWatchdog : public QObject
{
public:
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

        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent <= 0) {
                return;
            }
            m_connectTimer.stop();
            startIfBounded(m_sendTimer, m_timeouts.send);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            m_connectTimer.stop();
            m_sendTimer.stop();
            startIfBounded(m_receiveTimer, m_timeouts.receive);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_connectTimer.stop();
            m_sendTimer.stop();
            m_headersTimer.stop();
            startIfBounded(m_receiveTimer, m_timeouts.receive);
        });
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
        return BffFailureKind::unknown;
    }
}

HttpExchangeResult cancelledResult()
{
    HttpExchangeResult result;
    result.failure = BffFailureKind::cancelled;
    result.failureMessage = QStringLiteral("The request was cancelled");
    return result;
}


} // namespace

QCoro::Task<HttpExchangeResult> performHttpExchange(QNetworkAccessManager &manager, HttpExchangeRequest request)
{
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        co_return cancelledResult();
    }
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(maxHttpRedirects);
    QNetworkReply *started = request.method == "GET" && request.body.isEmpty()
                                 ? manager.get(networkRequest)
                                 : manager.sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(started);
    auto *watchdog = new ExchangeWatchdog(started, request.timeouts);
    BoundedBody *boundedBody = request.maxBodyBytes > 0 ? new BoundedBody(started, request.maxBodyBytes) : nullptr;
    const auto cancelled = std::make_shared<bool>(false);
    if (request.cancelToken) {
        QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, started, [started, cancelled] {
            if (!started->isFinished()) {
                *cancelled = true;
                started->abort();
            }
        });
    }

    co_await started;

    if (*cancelled) {
        co_return cancelledResult();
    }
    HttpExchangeResult result;
    if (boundedBody && boundedBody->tooLarge()) {
        result.failure = BffFailureKind::badResponse;
        result.failureMessage = QStringLiteral("The answer is longer than %1 bytes").arg(request.maxBodyBytes);
        result.bodyTooLarge = true;
        co_return result;
    }
    if (watchdog->firedKind()) {
        result.failure = watchdog->firedKind();
        result.failureMessage = watchdog->firedMessage();
        co_return result;
    }
    const QNetworkReply::NetworkError error = started->error();
    const QVariant status = started->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        result.failure = failureKindOf(error);
        QString message = started->errorString();
        message.replace(request.url.toString(), redactedUrl(request.url));
        result.failureMessage = message;
        co_return result;
    }
    if (status.isValid()) {
        result.status = status.toInt();
    }
    result.headers = started->rawHeaderPairs();
    result.body = boundedBody ? boundedBody->take() : started->readAll();
    co_return result;
}

QNetworkAccessManager &bffNetworkAccessManager()
{
    static ApplicationNetworkManager manager;
    return manager.get();
}
