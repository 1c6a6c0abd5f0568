#pragma once

#include "common/cancel_token.h"
#include "services/bff_errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The time bounds of one exchange; zero means no bound.
struct HttpExchangeTimeouts
{
    // From the start until the request is on its way (connection made, first bytes written).
    std::chrono::milliseconds connect{0};
    // Between parts of the request body.
    std::chrono::milliseconds send{0};
    // Between parts of the answer, once the request has been sent.
    std::chrono::milliseconds receive{0};
    // From the start until status and headers arrived.
    std::chrono::milliseconds headers{0};
    // From the start until the whole answer arrived, redirects included.
    std::chrono::milliseconds total{0};
};

struct HttpExchangeRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    HttpExchangeTimeouts timeouts;
    // Cancelling it aborts the exchange (failure kind cancelled); one cancelled before the start sends nothing.
    CancelTokenPtr cancelToken;
    // The longest answer body read; a longer one (announced or arriving) aborts the exchange as bodyTooLarge.
    // Zero: no bound.
    qint64 maxBodyBytes = 0;
};

// Either a complete answer (status, headers, body; any status) or a failure kind with a message.
struct HttpExchangeResult
{
    std::optional<int> status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<BffFailureKind> failure;
    QString failureMessage;
    // The answer was longer than maxBodyBytes (failure kind bad response); nothing of it is kept.
    bool bodyTooLarge = false;
};

// Redirects an exchange or a download follows at most; the next one fails it as a connection failure.
inline constexpr int maxHttpRedirects = 10;

// Sends one request and waits for its end. Never throws for network reasons; the time-outs abort the request and
// report their own kind (a headers and a total time-out report a receive time-out). Follows at most
// maxHttpRedirects redirects, none from HTTPS to HTTP and none elsewhere than HTTP(S), each with a request of its
// own; the Authorization header goes to the origin it was meant for only. A bounded body is taken in as it arrives, so that neither memory nor the
// event loop carries more than the bound.
QCoro::Task<HttpExchangeResult> performHttpExchange(QNetworkAccessManager &manager, HttpExchangeRequest request);

// The process-wide access manager of the backend client (created on first use, on the calling thread).
QNetworkAccessManager &bffNetworkAccessManager();
