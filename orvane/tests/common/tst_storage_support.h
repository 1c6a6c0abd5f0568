#pragma once

// Helpers of the storage tests: running a task to its end on the event loop, and a small HTTP server on 127.0.0.1.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <exception>
#include <optional>
#include <type_traits>

namespace storage_test {
template <typename T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value = true;
        } else {
            outcome.value = co_await task;
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs the task on a local event loop and returns its value or rethrows its error (QCoro::waitFor alone does not
// return from a task that throws).
template <typename T>
T run(QCoro::Task<T> task)
{
    Outcome<T> outcome = QCoro::waitFor(capture(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// The error a task ends with, none when it succeeds.
template <typename T>
std::exception_ptr errorOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(capture(std::move(task))).error;
}

// An HTTP/1.1 server on 127.0.0.1 answering each path (query included) with a fixed response, one request per
// connection. A path without a response gets 404; a stalled response is never answered.
class HttpFixture
{
public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool stall = false;
    };

    HttpFixture();

    QString url(const QString &pathAndQuery) const;
    void route(const QString &pathAndQuery, Response response);

    // The headers of the last request, names in lower case.
    QHash<QByteArray, QByteArray> lastRequestHeaders() const
    {
        return m_lastHeaders;
    }

    int requestCount() const
    {
        return m_requests;
    }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QHash<QByteArray, QByteArray> m_lastHeaders;
    int m_requests = 0;
};
} // namespace storage_test
