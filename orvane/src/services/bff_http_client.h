#pragma once

#include "services/bff_errors.h"

#include <QCoroTask>
#include <QString>

#include "common/json.h"

#include <optional>

// Far above any endpoint's answer (the account's core configuration is the longest), far below what would hold up
// the user-interface thread to decode.
inline constexpr qint64 bffAnswerBodyBound = 4 * 1024 * 1024;

// Not an aggregate on purpose: GCC 12 destroys an aggregate temporary twice when it is passed by value to a
// coroutine inside a co_await expression.
struct BffRequestOptions
{
    BffRequestOptions() = default;
    // Asks for `accept` instead of JSON and keeps the answer as text.
    static BffRequestOptions plainTextAccepting(QByteArray accept);

    // Replaces the JSON accept header for this request.
    std::optional<QByteArray> accept;
    // Keep the answer as text instead of decoding it as JSON.
    bool plainText = false;
};

// One client of the backend API bound to a base address. Every request:
// - carries "Content-Type: application/json", "Accept: application/json" and, when a token is stored,
//   "Authorization: Bearer <token>";
// - is bounded by the client time-outs (connect, send, receive) and, as a whole, by the client's total;
// - hands every answer with a status up to 499 back as an answer, 4xx included; any other answer, and every
//   request that gets no answer, fails with BffHttpFailure;
// - throws the base address away after a time-out, a connection failure or a status of 500 or more, so that
//   the next request resolves it again;
// - reads at most bffAnswerBodyBound bytes of an answer: a longer one fails with BffAnswerTooLarge (the
//   answer-format error) as soon as it is announced or has arrived that far;
// - follows at most maxHttpRedirects redirects; the next one fails as a connection failure.
class BffHttpClient
{
public:
    explicit BffHttpClient(QString baseUrl);

    const QString &baseUrl() const
    {
        return m_baseUrl;
    }
    // The full request URI of a path that starts with "/".
    QUrl urlFor(const QString &path) const;

    QCoro::Task<BffAnswer> get(QString path, BffRequestOptions options = {}) const;
    QCoro::Task<BffAnswer> post(QString path, Json body, BffRequestOptions options = {}) const;

private:
    QCoro::Task<BffAnswer> send(QByteArray method, QString path, QByteArray body, BffRequestOptions options) const;

    QString m_baseUrl;
};

// Decodes an answer body: null when blank, the JSON value when it parses, the text as a JSON string otherwise.
Json decodeBffAnswerBody(const QByteArray &body);
