/*
 * Implements the backend account client as thin calls over shared process state: one ServiceState
 * holds the current instance, the base address it was made for, and the last account snapshot.
 * Each request method first gets an HTTP client through getClient. getClient awaits base-address
 * resolution and swaps the instance when the resolved address has changed. The method then sends
 * its JSON body and passes the answer through the bffrules checks in a fixed order, each of which
 * throws on its condition. Token and saved-form calls forward to BffCredentials; fetchMe fills the
 * snapshot and clearToken empties it.
 */
#include "services/bff_service.h"

#include "services/bff_answer_rules.h"
#include "services/bff_base_url_resolver.h"
#include "services/bff_credentials.h"
#include "services/bff_storage.h"

namespace {

// State shared by every BffService instance and by the static members; instance and
// instanceBaseUrl are always set and reset together.
struct ServiceState
{
    std::shared_ptr<BffService> instance;
    std::optional<QString> instanceBaseUrl;
    std::optional<BffMeResponse> cachedMe;
};

// A function-local static, so the state is built on its first use.
ServiceState &serviceState()
{
    static ServiceState shared;
    return shared;
}

// Returns the resolved address, else the default one, with one trailing slash dropped so that
// paths beginning with '/' join without doubling it; an address ending in '//' keeps one slash.
QString currentBaseUrl()
{
    QString address = BffBaseUrlResolver::resolvedBaseUrl();
    if (address.isEmpty()) {
        address = BffBaseUrlResolver::defaultBaseUrl();
    }
    if (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

// The registration answer's auth data is stored in the background; the call does not wait for it.
QCoro::Task<> storeAuthDataInBackground(QString json)
{
    try {
        co_await BffCredentials::saveAuthData(json);
    } catch (...) {
        // Nothing waits for this write; a failed one leaves the previous value.
    }
}

} // namespace

BffService::BffService(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

// Does not wait for resolution, so before resolution completes the instance is built on the
// default address; getClient replaces it later if the resolved address differs.
std::shared_ptr<BffService> BffService::instance()
{
    ServiceState &shared = serviceState();
    if (!shared.instance) {
        const QString address = currentBaseUrl();
        shared.instance = std::make_shared<BffService>(address);
        shared.instanceBaseUrl = address;
    }
    return shared.instance;
}

QCoro::Task<BffHttpClient> BffService::getClient()
{
    // Resolution comes first, so the address compared below is the resolved one and not the
    // default.
    co_await BffBaseUrlResolver::ensureBaseUrlResolved();
    const QString address = currentBaseUrl();
    ServiceState &shared = serviceState();
    // An unchanged address reuses the instance; a changed one, or none after forgetInstance,
    // builds a new one.
    if (!shared.instance || shared.instanceBaseUrl != address) {
        shared.instanceBaseUrl = address;
        shared.instance = std::make_shared<BffService>(address);
    }
    // After the check above, the shared instance's address equals the current one.
    co_return BffHttpClient(shared.instance->baseUrl());
}

QCoro::Task<> BffService::ensureBaseUrlResolved(std::optional<std::chrono::milliseconds> timeout)
{
    co_await BffBaseUrlResolver::ensureBaseUrlResolved(timeout);
}

void BffService::resetBaseUrlCache()
{
    BffBaseUrlResolver::resetBaseUrlCache();
}

void BffService::forgetInstance()
{
    // Both are cleared, so the next instance or getClient call builds afresh.
    serviceState().instance.reset();
    serviceState().instanceBaseUrl.reset();
}

const std::optional<BffMeResponse> &BffService::cachedMe()
{
    return serviceState().cachedMe;
}

QCoro::Task<std::optional<QString>> BffService::getToken() const
{
    co_return co_await BffCredentials::getToken();
}

QCoro::Task<> BffService::saveToken(QString token, std::optional<QString> expiresAt) const
{
    co_await BffCredentials::saveToken(std::move(token), std::move(expiresAt));
}

QCoro::Task<> BffService::clearToken() const
{
    // The snapshot is reset first and synchronously, so it is gone even when clearing the stored
    // token throws.
    serviceState().cachedMe.reset();
    co_await BffCredentials::clearToken();
}

QCoro::Task<bool> BffService::isLoggedIn() const
{
    co_return co_await BffCredentials::isLoggedIn();
}

std::optional<QString> BffService::getSavedEmail() const
{
    return BffCredentials::getSavedEmail();
}

bool BffService::getSavePasswordOption() const
{
    return BffCredentials::getSavePasswordOption();
}

QCoro::Task<std::optional<QString>> BffService::getSavedPassword() const
{
    co_return co_await BffCredentials::getSavedPassword();
}

QCoro::Task<> BffService::setSavedCredentials(QString email, QString password, bool savePassword) const
{
    co_await BffCredentials::setSavedCredentials(std::move(email), std::move(password), savePassword);
}

QCoro::Task<BffMeResponse> BffService::fetchMe() const
{
    co_await getToken();
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/me");
    const BffAnswer answer = co_await client.get(path);
    // With the checks in this order, a failing status is reported before any complaint about the
    // body's shape or emptiness.
    bffrules::checkStatusFirst(answer, client.urlFor(path));
    bffrules::requireObjectOrEmpty(answer);
    bffrules::failOnEmpty(answer);
    BffMeResponse me = BffMeResponse::fromJson(answer.data);
    // Stored only after parsing succeeded, so a failed fetch leaves the earlier snapshot in place.
    serviceState().cachedMe = me;
    co_return me;
}

QCoro::Task<BffLoginResult> BffService::login(QString email, QString password) const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/auth/login");
    const Json body{{"email", email}, {"password", password}};
    const QString formatError = QStringLiteral("登录服务返回格式异常，请检查网络或稍后重试");
    std::optional<BffAnswer> answered;
    try {
        // An over-long answer gets the same format-error text as a non-object body, not its own
        // exception type.
        answered = co_await client.post(path, body);
    } catch (const BffAnswerTooLarge &) {
        throw BffError(formatError);
    }
    const BffAnswer &answer = *answered;
    // An empty answer passes here and is rejected by failOnEmpty below; an array or string body is
    // refused before the rule checks see it.
    if (!answer.isEmpty() && !answer.data.is_object()) {
        throw BffError(formatError);
    }
    bffrules::checkBodyFirst(answer, client.urlFor(path));
    bffrules::failOnEmpty(answer);
    bffrules::failOnError(answer);
    const std::optional<QString> token = bffrules::optionalText(answer.data, "token");
    const std::optional<QString> expiresAt = bffrules::optionalText(answer.data, "expires_at");
    // An empty token string is refused like a missing one, so nothing is saved; a missing
    // expires_at is saved as none.
    if (!token || token->isEmpty()) {
        throw BffError(QStringLiteral("No token in response"));
    }
    // The login completes only after the token is stored; a store failure propagates from here.
    co_await saveToken(*token, expiresAt);
    co_return BffLoginResult{};
}

QCoro::Task<> BffService::registerAccount(QString email, QString password) const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/auth/register");
    const Json request{{"email", email}, {"password", password}};
    const BffAnswer answer = co_await client.post(path, request);
    bffrules::expectBodyFirst(answer, client.urlFor(path));
    const Json &body = answer.data;
    // An answer without a status counts as success with nothing to store.
    if (!bffrules::hasValue(body, "status")) {
        co_return;
    }
    // Any status text other than success fails; the message is the first present of message and
    // msg, else the fixed fallback text.
    if (bffTextForm(body.at("status")) != QStringLiteral("success")) {
        QString message = QStringLiteral("注册失败");
        for (const char *key : {"message", "msg"}) {
            if (bffrules::hasValue(body, key)) {
                message = bffTextForm(body.at(key));
                break;
            }
        }
        throw BffError(message);
    }
    // A success without a data object still succeeds; the token and auth data are optional.
    if (!body.contains("data") || !body.at("data").is_object()) {
        co_return;
    }
    const Json &data = body.at("data");
    const std::optional<QString> token = bffrules::optionalText(data, "token");
    const std::optional<QString> expiresAt = bffrules::optionalText(data, "expires_at");
    // Saved only when present and non-empty; a failure here propagates, unlike the auth-data write
    // below.
    if (token && !token->isEmpty()) {
        co_await saveToken(*token, expiresAt);
    }
    if (bffrules::hasValue(data, "auth_data")) {
        // The auth_data value is serialised to compact JSON text whatever its type, so an object
        // or a number is stored as its dump.
        storeAuthDataInBackground(QString::fromStdString(data.at("auth_data").dump()));
    }
}

QCoro::Task<> BffService::sendEmailCode(QString email) const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/auth/sendEmailCode");
    const Json body{{"email", email}};
    const BffAnswer answer = co_await client.post(path, body);
    // Only the rule check decides success; nothing in the body is read.
    bffrules::expectBodyFirst(answer, client.urlFor(path));
}

QCoro::Task<> BffService::resetPassword(QString email, QString emailCode, QString newPassword) const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/auth/forget");
    const Json body{{"email", email}, {"email_code", emailCode}, {"password", newPassword}};
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::expectBodyFirst(answer, client.urlFor(path));
}

QCoro::Task<> BffService::updatePassword(QString newPassword, QString currentPassword,
                                         QString repeatedNewPassword) const
{
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/user/update");
    // The argument order differs from the body: currentPassword goes under old_password and
    // repeatedNewPassword under recommit_password.
    const Json body{
        {"old_password", currentPassword}, {"password", newPassword}, {"recommit_password", repeatedNewPassword}};
    const BffAnswer answer = co_await client.post(path, body);
    bffrules::expectBodyFirst(answer, client.urlFor(path));
}

QCoro::Task<QString> BffService::fetchKelvoConfig() const
{
    // The token check runs before any network step, so a signed-out caller fails without waiting
    // for resolution.
    co_await bffrules::requireToken(QStringLiteral("未登录，请先调用 login"));
    const BffHttpClient client = co_await getClient();
    const QString path = QStringLiteral("/v3/client/subscription/config");
    // Asks for plain text, so the answer data is read below as one string.
    const BffRequestOptions asYaml = BffRequestOptions::plainTextAccepting("text/yaml");
    const BffAnswer answer = co_await client.get(path, asYaml);
    bffrules::checkStatusFirst(answer, client.urlFor(path));
    if (answer.isEmpty()) {
        throw BffError(QStringLiteral("Empty config response"));
    }
    const QString text = answer.data.get<QString>();
    // Index of the first non-space character; whitespace-only text gives text.size(), whose mid is
    // empty, so that text is returned as it is.
    const qsizetype firstVisible = [&] {
        qsizetype index = 0;
        while (index < text.size() && text.at(index).isSpace()) {
            ++index;
        }
        return index;
    }();
    // Text not starting with '{' after leading space is taken as YAML and returned untouched, e.g.
    // '  mode: rule'.
    if (!text.mid(firstVisible).startsWith(QLatin1Char('{'))) {
        co_return text;
    }
    // Parses without exceptions; a failure yields a discarded value, which is turned into the
    // error below.
    const Json wrapped = Json::parse(text.toStdString(), nullptr, false);
    if (wrapped.is_discarded() || !wrapped.is_object()) {
        throw BffError(QStringLiteral("Malformed configuration answer"));
    }
    // A JSON object without content is returned as the original text, leading space included.
    if (!bffrules::hasValue(wrapped, "content")) {
        co_return text;
    }
    if (!wrapped.at("content").is_string()) {
        throw BffError(QStringLiteral("Unexpected type of \"content\" in the answer"));
    }
    // For example, a body of {"content":"a: 1"} gives 'a: 1'.
    co_return wrapped.at("content").get<QString>();
}

QCoro::Task<BffChatwootConfig> BffService::fetchChatwootConfig() const
{
    co_await bffrules::requireToken(bffrules::notSignedInText());
    const BffHttpClient client = co_await getClient();
    std::optional<BffError> lastFailure;
    // The paths are tried in order; the first whose answer passes the checks wins.
    const QStringList paths{QStringLiteral("/v3/client/chatwoot/config"),
                            QStringLiteral("/v3/client/support/chatwoot")};
    for (const QString &path : paths) {
        try {
            const BffAnswer answer = co_await client.get(path);
            bffrules::expectBodyFirst(answer, client.urlFor(path));
            // An object under data is unwrapped; otherwise the whole body is the config.
            const bool nested = answer.data.contains("data") && answer.data.at("data").is_object();
            BffChatwootConfig config = BffChatwootConfig::fromJson(nested ? answer.data.at("data") : answer.data);
            co_return config;
        } catch (const std::exception &failure) {
            // Any std::exception, parse failures included, is kept as a BffError carrying the
            // exception's text.
            lastFailure.emplace(QString::fromUtf8(failure.what()));
        }
    }
    // Reached only after both paths failed; the second path's failure is the one thrown.
    throw *lastFailure;
}
