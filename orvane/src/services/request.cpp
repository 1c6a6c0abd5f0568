/*
 * Runs outgoing probes: get() sends a GET with per-phase timeouts and treats any non-2xx answer as
 * a bad response, checkConnectivity() makes one such probe, and checkIp() races every
 * IP-information service. The race tasks share a cancel token, a Completer and a failure counter,
 * so the first task to settle fixes the result.
 */
#include "services/request.h"

#include "common/app_user_agent.h"
#include "common/application_network_manager.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/outgoing_http_state.h"

#include <QNetworkAccessManager>

#include <exception>

namespace {

Result<IpInfo> noIpInfo()
{
    return Result<IpInfo>{};
}

// One service of the race: completes `result` with its address, or counts its failure and completes with no data
// once every service has failed. Late answers change nothing.
QCoro::Task<> askIpInfoService(Request &request, IpInfoService service, Request::Client client, CancelTokenPtr race,
                               Completer<Result<IpInfo>> result, std::shared_ptr<int> failures, int serviceCount)
{
    const HttpExchangeResult answer = co_await request.get(client, QUrl(service.url), race, Request::probeTimeout);
    // A sibling may already have won or the race been cancelled; this task then leaves the counter
    // alone.
    if (result.isCompleted()) {
        co_return;
    }
    // A cancelled exchange settles the race with no data at once rather than counting as a
    // failure.
    if (answer.failure == BffFailureKind::cancelled) {
        result.complete(noIpInfo());
        co_return;
    }
    if (!answer.failure && answer.status == 200) {
        // Parsed without exceptions: malformed JSON gives a discarded value, fails is_object and
        // counts as a failure.
        const Json json = Json::parse(answer.body.toStdString(), nullptr, false);
        if (json.is_object()) {
            try {
                result.complete(Result<IpInfo>::success(service.reader(json)));
                // The result is already set when this cancel aborts the other services and fires
                // the race's own handler.
                race->cancel();
                co_return;
            } catch (const std::exception &) {
                // An answer without the service's keys counts as that service's failure.
            }
        }
    }
    // With the five default services, the fifth failure completes with no data; any success would
    // have returned first.
    if (++*failures >= serviceCount) {
        result.complete(noIpInfo());
    }
}

} // namespace

Request::Request() : m_ipInfoServices(defaultIpInfoServices()) {}

Request::~Request() = default;

Request::Client Request::probeClient()
{
    return outgoingHttpState().systemProxyOn() ? Client::application : Client::plain;
}

void Request::setIpInfoServices(QList<IpInfoService> services)
{
    m_ipInfoServices = std::move(services);
}

QCoro::Task<HttpExchangeResult> Request::get(Client client, QUrl url, CancelTokenPtr cancelToken,
                                             std::chrono::milliseconds total)
{
    HttpExchangeRequest exchange;
    exchange.url = std::move(url);
    const QString userAgent =
        client == Client::plain ? AppUserAgent::browser() : outgoingHttpState().applicationUserAgent();
    exchange.headers = {{"User-Agent", userAgent.toUtf8()}};
    exchange.timeouts =
        HttpExchangeTimeouts{.connect = clientTimeout, .send = clientTimeout, .receive = clientTimeout, .total = total};
    exchange.cancelToken = std::move(cancelToken);

    HttpExchangeResult result = co_await performHttpExchange(m_network.get(), std::move(exchange));
    // An exchange without a status, or with one such as 301 or 404, becomes badResponse naming the
    // status, 0 when absent.
    if (!result.failure && (!result.status || *result.status < 200 || *result.status > 299)) {
        result.failure = BffFailureKind::badResponse;
        result.failureMessage = QStringLiteral("The server answered with status %1").arg(result.status.value_or(0));
    }
    co_return result;
}

QCoro::Task<Result<IpInfo>> Request::checkIp(CancelTokenPtr cancelToken)
{
    const OutgoingHttpState &state = outgoingHttpState();
    if ((state.systemProxyOn() && !state.proxyRunning()) || (cancelToken && cancelToken->isCancelled())) {
        co_return noIpInfo();
    }
    const Client client = probeClient();
    const auto race = CancelToken::create();
    Completer<Result<IpInfo>> result;
    QObject::connect(race.get(), &CancelToken::cancelled, race.get(),
                     [result]() mutable { result.complete(noIpInfo()); });
    if (cancelToken) {
        CancelToken *raceToken = race.get();
        // An outer cancel cancels the race, whose own handler then completes with no data; if the
        // race token is already cancelled, this completes directly.
        QObject::connect(cancelToken.get(), &CancelToken::cancelled, raceToken, [raceToken, result]() mutable {
            if (raceToken->isCancelled()) {
                result.complete(noIpInfo());
            } else {
                raceToken->cancel();
            }
        });
    }

    const auto failures = std::make_shared<int>(0);
    // A copy, so setIpInfoServices during the race cannot change the list or the count the tasks
    // use.
    const QList<IpInfoService> services = m_ipInfoServices;
    for (const IpInfoService &service : services) {
        // Each task is started and not awaited; the race awaits only the completer.
        askIpInfoService(*this, service, client, race, result, failures, int(services.size()));
    }
    // With no services no task could ever complete the result.
    if (services.isEmpty()) {
        result.complete(noIpInfo());
    }
    co_return co_await result.future();
}

QCoro::Task<Result<bool>> Request::checkConnectivity(CancelTokenPtr cancelToken, QString url)
{
    const OutgoingHttpState &state = outgoingHttpState();
    if (state.systemProxyOn() && !state.proxyRunning()) {
        co_return Result<bool>::error(QStringLiteral("proxy_not_started"));
    }
    const HttpExchangeResult answer = co_await get(probeClient(), QUrl(url), std::move(cancelToken), probeTimeout);
    if (!answer.failure) {
        const int status = answer.status.value_or(0);
        co_return Result<bool>::success(status >= 200 && status <= 399);
    }
    // Cancellation returns the fixed text "cancelled" unlogged; other failures are logged and
    // returned with their message.
    if (*answer.failure == BffFailureKind::cancelled) {
        co_return Result<bool>::error(QStringLiteral("cancelled"));
    }
    commonPrint().log(QStringLiteral("checkConnectivity error ") + answer.failureMessage);
    co_return Result<bool>::error(answer.failureMessage);
}

Request &request()
{
    static Request instance;
    return instance;
}
