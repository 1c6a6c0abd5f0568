#include "core/helper_service_client.h"

#include "core/helper_local_http.h"
#include "core_digest.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace {

// The plain client's desktop-browser user agent.
const QByteArray plainUserAgent = QByteArrayLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");

} // namespace

HelperServiceClient::HelperServiceClient(HelperServicePaths paths,
                                         std::unique_ptr<platform::HelperServiceManager> manager,
                                         HelperServiceClientSettings settings)
    : paths(std::move(paths)), manager(std::move(manager)), settings(std::move(settings))
{
    // An empty expected digest falls back to the built-in one, so a test can set another but the
    // default pins the digest of the shipped core.
    if (this->settings.expectedCoreSha256.isEmpty())
        this->settings.expectedCoreSha256 = builtInCoreSha256();
    // 127.0.0.1 is always reached directly, whatever proxy the application routes through.
    network.get().setProxy(QNetworkProxy::NoProxy);
}

HelperServiceClient::~HelperServiceClient() = default;

QString HelperServiceClient::builtInCoreSha256()
{
    return QStringLiteral(TAMSK_CORE_SHA256);
}

void HelperServiceClient::warn(const QString &text) const
{
    if (settings.logWarning)
        settings.logWarning(text);
}

QCoro::Task<std::optional<QByteArray>> HelperServiceClient::callOverLocalSocket(QString route,
                                                                                std::optional<QByteArray> jsonBody)
{
    // The same request as on the port, Host included: the helper checks it on both.
    QByteArray request = "POST /" + route.toLatin1() +
                         " HTTP/1.1\r\nHost: " + settings.endpoint.authority().toLatin1() +
                         "\r\nUser-Agent: " + plainUserAgent + "\r\n";
    // Content-Type appears only with a body, while Content-Length is always written (0 for none),
    // and Connection: close makes the helper close the socket, which is what
    // exchangeOverLocalSocket waits for.
    if (jsonBody)
        request += "Content-Type: application/json\r\n";
    const QByteArray body = jsonBody.value_or(QByteArray());
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::optional<LocalHttpReply> reply =
        co_await exchangeOverLocalSocket(settings.localSocketPath, request, settings.callTimeout);
    // A failed or timed-out exchange, or any status other than 200, yields nothing; no error body
    // is passed on.
    if (!reply || reply->status != 200)
        co_return std::nullopt;
    co_return reply->body;
}

QCoro::Task<std::optional<QByteArray>> HelperServiceClient::call(QString route, std::optional<QByteArray> jsonBody)
{
    // ping always goes to the port; an empty socket path sends start and stop there too.
    if (route != QStringLiteral("ping") && !settings.localSocketPath.isEmpty())
        co_return co_await callOverLocalSocket(route, jsonBody);
    QUrl url = settings.endpoint;
    url.setPath(QLatin1Char('/') + route);
    QNetworkRequest request(url);
    // Two bounds apply: the transfer time-out ends a stalled transfer inside Qt, while callTimeout
    // below bounds the whole wait, and with the defaults (2000 ms against 3000 ms) callTimeout
    // ends first.
    request.setTransferTimeout(static_cast<int>(settings.transferTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, plainUserAgent);
    // Redirects are not followed, so a 3xx status fails the 200 test below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    // ping is a GET; start and stop are POSTs, with an empty body when none is given.
    if (route == QStringLiteral("ping")) {
        reply = network.get().get(request);
    } else {
        if (jsonBody)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = network.get().post(request, jsonBody.value_or(QByteArray()));
    }
    // The reply is released through deleteLater on every path out of the coroutine, time-out
    // included.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    const bool finished = co_await qCoro(reply).waitForFinished(settings.callTimeout);
    if (!finished) {
        // On time-out the request is aborted, not left running.
        reply->abort();
        co_return std::nullopt;
    }
    // The status attribute is 0 when no HTTP answer came, which also fails the test.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        co_return std::nullopt;
    co_return reply->readAll();
}

QCoro::Task<bool> HelperServiceClient::pingHelper()
{
    const std::optional<QByteArray> body = co_await call(QStringLiteral("ping"), std::nullopt);
    // Exactly the digest: no trimming, so a trailing line end makes another answer.
    co_return body &&*body == settings.expectedCoreSha256.toUtf8();
}

QCoro::Task<bool> HelperServiceClient::startCoreByHelper(QString arg, QString linkSecret)
{
    // ordered_json keeps the keys in the order path, arg, secret in the body sent.
    nlohmann::ordered_json request;
    request["path"] = paths.corePath.toStdString();
    request["arg"] = arg.toStdString();
    request["secret"] = linkSecret.toStdString();
    const std::optional<QByteArray> body =
        co_await call(QStringLiteral("start"), QByteArray::fromStdString(request.dump()));
    // A non-empty answer is the helper's refusal or error text.
    co_return body && body->isEmpty();
}

QCoro::Task<bool> HelperServiceClient::stopCoreByHelper()
{
    const std::optional<QByteArray> body = co_await call(QStringLiteral("stop"), std::nullopt);
    // Same rule as start: only a 200 with an empty body counts as stopped.
    co_return body && body->isEmpty();
}

QCoro::Task<WindowsHelperServiceStatus> HelperServiceClient::checkService()
{
    // none covers no manager, a manager that is unavailable, and a service reported absent.
    if (!manager || !manager->available())
        co_return WindowsHelperServiceStatus::none;
    const platform::ServiceManagerState state = co_await manager->query(paths.location);
    if (state == platform::ServiceManagerState::absent)
        co_return WindowsHelperServiceStatus::none;
    // The ping is made only for a service reported as running.
    if (state != platform::ServiceManagerState::running)
        co_return WindowsHelperServiceStatus::presence;
    // A running service whose ping fails or answers another digest counts only as presence;
    // running needs a matching ping.
    const bool sameBuild = co_await pingHelper();
    co_return sameBuild ? WindowsHelperServiceStatus::running : WindowsHelperServiceStatus::presence;
}

QCoro::Task<bool> HelperServiceClient::checkIsAdmin()
{
    // Usable here means checkService reports running; without a manager it is always false.
    if (!manager)
        co_return false;
    const WindowsHelperServiceStatus status = co_await checkService();
    co_return status == WindowsHelperServiceStatus::running;
}

QCoro::Task<AuthorizeCode> HelperServiceClient::authorizeCore()
{
    // none means the service was already usable and nothing was done.
    const bool usable = co_await checkIsAdmin();
    if (usable)
        co_return AuthorizeCode::none;
    if (!manager)
        co_return AuthorizeCode::error;
    const bool registered = co_await registerService();
    co_return registered ? AuthorizeCode::success : AuthorizeCode::error;
}

QCoro::Task<bool> HelperServiceClient::registerService()
{
    if (!manager)
        co_return false;
    // A service already running needs no installation and counts as registered.
    const WindowsHelperServiceStatus status = co_await checkService();
    if (status == WindowsHelperServiceStatus::running)
        co_return true;
    if (!QFileInfo::exists(paths.location.helperPath)) {
        warn(QStringLiteral("windows helper missing, skip registerService: ") + paths.location.helperPath);
        co_return false;
    }
    if (!manager->available()) {
        warn(QStringLiteral("helper service manager not available, skip registerService"));
        co_return false;
    }
    const platform::InstallLaunch launch =
        co_await manager->install(paths.location, status == WindowsHelperServiceStatus::presence);
    for (const QString &line : launch.warnings)
        warn(line);

    // The elevated command line runs on its own: wait, then check a few times for the service.
    co_await QCoro::sleepFor(settings.settleDelay);
    WindowsHelperServiceStatus final = co_await checkService();
    // The first check comes after settleDelay, then up to rechecks−1 more, each after
    // recheckInterval. With the defaults that is 300 ms, then four more checks 1 s apart: five
    // checks over about 4.3 s plus the calls themselves.
    for (int run = 1; run < settings.rechecks && final != WindowsHelperServiceStatus::running; ++run) {
        co_await QCoro::sleepFor(settings.recheckInterval);
        final = co_await checkService();
    }
    // Both must hold: a service found running after a launch that reported failure still yields
    // false.
    co_return launch.ok &&final == WindowsHelperServiceStatus::running;
}
