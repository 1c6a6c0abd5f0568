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
    // From the start until the whole answer arrived.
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
};

// Either a complete answer (status, headers, body; any status) or a failure kind with a message.
struct HttpExchangeResult
{
    std::optional<int> status;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<BffFailureKind> failure;
    QString failureMessage;
};

// Sends one request and waits for its end. Never throws for network reasons; the time-outs abort the request and
// report their own kind (a headers time-out reports a receive time-out).
QCoro::Task<HttpExchangeResult> performHttpExchange(QNetworkAccessManager &manager, HttpExchangeRequest request);

// The process-wide access manager of the backend client (created on first use, on the calling thread).
QNetworkAccessManager &bffNetworkAccessManager();
