/*
 * Checks shared by the backend endpoints, each throwing BffError at the first rule an answer
 * breaks. The two expect functions run the checks in fixed orders, so which error is reported
 * depends on which check comes first.
 */
#include "services/bff_answer_rules.h"

#include "services/bff_credentials.h"
#include "services/bff_json_readers.h"

namespace bffrules {

QCoro::Task<> requireToken(QString errorText)
{
    const std::optional<QString> token = co_await BffCredentials::getToken();
    // An empty stored token counts the same as no token.
    if (!token || token->isEmpty()) {
        throw BffError(errorText);
    }
}

QString notSignedInText()
{
    return QStringLiteral("未登录，请先登录");
}

void requireObjectOrEmpty(const BffAnswer &answer)
{
    // An empty answer passes; a body of any other kind than an object fails with the
    // unexpected-format error.
    if (!answer.isEmpty() && !answer.data.is_object()) {
        throw BffError(bffUnexpectedAnswerFormat);
    }
}

void checkStatusFirst(const BffAnswer &answer, const QUrl &uri)
{
    if (answer.status >= 400) {
        throw BffError(bffStatusMarker(answer.status, uri));
    }
}

void checkBodyFirst(const BffAnswer &answer, const QUrl &uri)
{
    if (answer.status < 400) {
        return;
    }
    // For a failing status, a non-null "error" in an object body wins over the status marker. A
    // 404 with an "error" member gives the server's text; a 404 with an empty body gives the
    // marker.
    if (answer.data.is_object() && hasValue(answer.data, "error")) {
        throw BffError(bffAnswerErrorText(answer.data.at("error")));
    }
    throw BffError(bffStatusMarker(answer.status, uri));
}

void failOnEmpty(const BffAnswer &answer)
{
    if (answer.isEmpty()) {
        throw BffError(QStringLiteral("Empty response"));
    }
}

void failOnError(const BffAnswer &answer)
{
    if (answer.data.is_object() && hasValue(answer.data, "error")) {
        throw BffError(bffAnswerErrorText(answer.data.at("error")));
    }
}

void expectBodyFirst(const BffAnswer &answer, const QUrl &uri)
{
    // The shape check runs first here, so a failing status with a body that is not an object
    // reports the unexpected format, not the status marker.
    requireObjectOrEmpty(answer);
    checkBodyFirst(answer, uri);
    failOnEmpty(answer);
    failOnError(answer);
}

void expectStatusFirst(const BffAnswer &answer, const QUrl &uri)
{
    // The status before the body's shape: a 401 answered with an HTML page must still end the session.
    checkStatusFirst(answer, uri);
    requireObjectOrEmpty(answer);
    failOnEmpty(answer);
    failOnError(answer);
}

bool hasValue(const Json &object, const char *key)
{
    const auto found = object.find(key);
    // A missing key and an explicit null both count as no value.
    return found != object.end() && !found->is_null();
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    if (!hasValue(object, key)) {
        return std::nullopt;
    }
    const Json &value = object.at(key);
    // A present value of another type fails the whole read instead of being skipped.
    if (!value.is_string()) {
        throw BffError(QStringLiteral("Unexpected type of \"%1\" in the answer").arg(QLatin1StringView(key)));
    }
    return value.get<QString>();
}

} // namespace bffrules
