/*
 * Sends JSON requests to one backend base address and turns each reply into a BffAnswer. get and
 * post both go through send, which sets the headers, time-outs and body bound, adds the stored
 * token as a bearer token when there is one, and runs the exchange on the shared network manager.
 * An over-long body, a failure without an answer, or a status above 499 is thrown.
 * Unreachable-backend failures and 5xx statuses also reset the cached base address.
 */
#include "services/bff_http_client.h"

#include "common/secret_store.h"
#include "services/bff_base_url_resolver.h"
#include "services/bff_credentials.h"
#include "services/bff_timeouts.h"
#include "services/bff_trace.h"
#include "services/http_exchange.h"

BffRequestOptions BffRequestOptions::plainTextAccepting(QByteArray accept)
{
    BffRequestOptions options;
    options.accept = std::move(accept);
    options.plainText = true;
    return options;
}

BffHttpClient::BffHttpClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

QUrl BffHttpClient::urlFor(const QString &path) const
{
    return QUrl(m_baseUrl + path);
}

QCoro::Task<BffAnswer> BffHttpClient::get(QString path, BffRequestOptions options) const
{
    co_return co_await send("GET", std::move(path), {}, std::move(options));
}

QCoro::Task<BffAnswer> BffHttpClient::post(QString path, Json body, BffRequestOptions options) const
{
    // The body is serialised by dump(), without indentation.
    co_return co_await send("POST", std::move(path), QByteArray::fromStdString(body.dump()), std::move(options));
}

QCoro::Task<BffAnswer> BffHttpClient::send(QByteArray method, QString path, QByteArray body,
                                           BffRequestOptions options) const
{
    HttpExchangeRequest request;
    request.method = method;
    request.url = urlFor(path);
    request.body = std::move(body);
    request.headers = {
        {"Content-Type", "application/json"},
        {"Accept", options.accept.value_or("application/json")},
    };
    const BffTimeouts &timeouts = bffTimeouts();
    request.timeouts.connect = timeouts.clientConnect;
    request.timeouts.send = timeouts.clientSend;
    request.timeouts.receive = timeouts.clientReceive;
    request.timeouts.total = timeouts.clientTotal;
    request.maxBodyBytes = bffAnswerBodyBound;

    // A protected store that cannot give the token (none running, locked, refused) sends the request without one:
    // a sign-in needs none, and an account request is answered as unauthorized.
    std::optional<QString> token;
    try {
        // Only SecretStoreUnavailable is swallowed; any other error from getToken ends the
        // request.
        token = co_await BffCredentials::getToken();
    } catch (const SecretStoreUnavailable &) {
    }
    if (token && !token->isEmpty()) {
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }

    const QString target = QString::fromLatin1(method) + QLatin1Char(' ') + redactedUrl(request.url);
    bffTrace(QStringLiteral("request ") + target);
    HttpExchangeResult result = co_await performHttpExchange(bffNetworkAccessManager(), request);

    // Checked before result.failure, and it leaves the base-address cache alone.
    if (result.bodyTooLarge) {
        bffTrace(QStringLiteral("failure ") + target + QStringLiteral(": ") + result.failureMessage);
        throw BffAnswerTooLarge();
    }
    if (result.failure) {
        bffTrace(QStringLiteral("failure ") + target + QStringLiteral(": ") + bffFailureKindName(*result.failure));
        if (pointsAtUnreachableBackend(*result.failure)) {
            BffBaseUrlResolver::resetBaseUrlCache();
        }
        throw BffHttpFailure(*result.failure, method, request.url, std::nullopt, result.failureMessage);
    }

    BffAnswer answer;
    // A missing status is recorded as 0.
    answer.status = result.status.value_or(0);
    answer.headers = std::move(result.headers);
    // With plainText the body stays text; an empty one becomes null, so isEmpty() holds as it does
    // for decoded answers.
    answer.data = options.plainText ? Json(result.body.toStdString()) : decodeBffAnswerBody(result.body);
    if (options.plainText && result.body.isEmpty()) {
        answer.data = nullptr;
    }

    // Statuses up to 499 are returned for the endpoint's own checks. A missing status (0) is
    // thrown too, but it does not reset the cache.
    if (!result.status || *result.status > 499) {
        bffTrace(QStringLiteral("failure ") + target + QStringLiteral(": status ") + QString::number(answer.status));
        if (answer.status > 499) {
            BffBaseUrlResolver::resetBaseUrlCache();
        }
        const QString message = QStringLiteral("The answer has a status code of %1 and acceptStatus refuses it "
                                               "(only statuses up to 499 are accepted)")
                                    .arg(answer.status);
        throw BffHttpFailure(BffFailureKind::badResponse, method, request.url, std::move(answer), message);
    }
    bffTrace(QStringLiteral("answer ") + target + QStringLiteral(": status ") + QString::number(answer.status));
    co_return answer;
}

Json decodeBffAnswerBody(const QByteArray &body)
{
    // A body of only whitespace counts as empty and decodes to null.
    if (body.trimmed().isEmpty()) {
        return nullptr;
    }
    auto decoded = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    // A body that is not JSON is kept as a JSON string holding its text.
    if (decoded.is_discarded()) {
        return Json(body.toStdString());
    }
    return decoded;
}
