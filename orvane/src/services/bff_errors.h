#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "common/json.h"

#include <exception>
#include <optional>
#include <string>

// What the backend answered: the status, the headers and the decoded body. `data` is null for an empty body,
// the decoded JSON value when the body is JSON, and a JSON string holding the text otherwise (or when the
// request asked for plain text).
struct BffAnswer
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    Json data;

    bool isEmpty() const
    {
        return data.is_null();
    }
};

// A plain error carrying one message; its text form is "Exception: " followed by the message, which the
// user-facing error texts rely on.
class BffError : public std::exception
{
public:
    explicit BffError(QString message);

    const QString &message() const
    {
        return m_message;
    }
    QString textForm() const;
    const char *what() const noexcept override;

private:
    QString m_message;
    std::string m_what;
};

// The error of an answer whose body is not of the shape an endpoint expects.
inline const QString bffUnexpectedAnswerFormat = QStringLiteral("Unexpected answer format");

// An answer longer than any endpoint's, which the client stopped reading: an answer of the wrong format.
class BffAnswerTooLarge : public BffError
{
public:
    BffAnswerTooLarge() : BffError(bffUnexpectedAnswerFormat) {}
};

enum class BffFailureKind
{
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancelled,
    connectionError,
    unknown,
};

QString bffFailureKindName(BffFailureKind kind);
// A connection time-out or failure, or a send or receive time-out: the backend (or its address) is unreachable.
bool pointsAtUnreachableBackend(BffFailureKind kind);

// A failure of the HTTP client itself: no answer at all, an answer past the status limit, or a time-out.
// Its text form names the type ("BffHttpFailure") and, for refused statuses, the status-acceptance rule
// ("acceptStatus"); the request's address appears without its query or user info.
class BffHttpFailure : public std::exception
{
public:
    BffHttpFailure(BffFailureKind kind, QByteArray method, QUrl uri, std::optional<BffAnswer> answer, QString message);

    BffFailureKind kind() const
    {
        return m_kind;
    }
    const QByteArray &method() const
    {
        return m_method;
    }
    const QUrl &uri() const
    {
        return m_uri;
    }
    const std::optional<BffAnswer> &answer() const
    {
        return m_answer;
    }
    const QString &message() const
    {
        return m_message;
    }
    // The answer's status, 0 without an answer.
    int status() const
    {
        return m_answer ? m_answer->status : 0;
    }
    QString textForm() const;
    const char *what() const noexcept override;

private:
    BffFailureKind m_kind;
    QByteArray m_method;
    QUrl m_uri;
    std::optional<BffAnswer> m_answer;
    QString m_message;
    std::string m_what;
};

// The backend created an order but sent no payment address. Callers recognise it by its type; its text form
// does not show the message, so the user-facing text for it is the generic one.
class OrderCreatedNoUrlException : public std::exception
{
public:
    OrderCreatedNoUrlException(QString message, std::optional<QString> tradeNo);

    const QString &message() const
    {
        return m_message;
    }
    const std::optional<QString> &tradeNo() const
    {
        return m_tradeNo;
    }
    const char *what() const noexcept override;

private:
    QString m_message;
    std::optional<QString> m_tradeNo;
};

// A wait bounded by a time-out that ran out (a waiter on the base-address resolution, a caller's own bound).
class BffTimeoutError : public std::exception
{
public:
    explicit BffTimeoutError(QString operation);
    const char *what() const noexcept override;

private:
    std::string m_what;
};

// The status marker "BFF_REQUEST_FAIL|<status>|<request URI>" (the URI without query or user info).
QString bffStatusMarker(int status, const QUrl &uri);

// The text form of any error: what() of a std::exception (our errors give their text form), empty otherwise.
QString errorTextForm(const std::exception_ptr &error);

// A URL fit for logs and error texts: no user info, no query, no fragment.
QString redactedUrl(const QUrl &url);
