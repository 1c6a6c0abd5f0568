/*
 * Builds the list of backend base addresses from the built-in ones plus those read from
 * endpoint-seed files over HTTP. getCandidates starts one fetchActiveEndpointsFromSeed per seed,
 * awaits them in seed order and keeps the first non-empty result. Each fetch uses its own network
 * manager, the seed time-outs and the body bound, and parseEndpointSeed turns the body into
 * addresses. bffEndpointProvider hands out one process-wide DefaultBffEndpointProvider.
 */
#include "services/bff_endpoint_provider.h"

#include "common/application_network_manager.h"
#include "config/bff_endpoints.h"
#include "services/bff_http_client.h"
#include "services/bff_timeouts.h"
#include "services/bff_trace.h"
#include "services/http_exchange.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

QCoro::Task<QStringList> DefaultBffEndpointProvider::getCandidates()
{
    const QStringList seeds = bffSeedUrls();
    // Started together; each task runs as soon as it is created.
    std::vector<QCoro::Task<std::optional<QStringList>>> fetches;
    fetches.reserve(seeds.size());
    for (const QString &seed : seeds) {
        fetches.push_back(fetchActiveEndpointsFromSeed(seed));
    }
    QStringList taken;
    // Every fetch is awaited, even after one list is taken, so the wait lasts as long as the
    // slowest seed. Example: seeds A and B, where A fails and B yields [x], give taken = [x].
    for (auto &fetch : fetches) {
        std::optional<QStringList> endpoints = co_await fetch;
        if (taken.isEmpty() && endpoints && !endpoints->isEmpty()) {
            taken = *endpoints;
        }
    }

    QStringList candidates;
    // Built-in addresses come first, and a repeat keeps its first position. Example: built-ins [a,
    // b] plus taken [b, c] give [a, b, c].
    for (const QString &address : bffBuiltInBaseUrls() + taken) {
        if (!candidates.contains(address)) {
            candidates.append(address);
        }
    }
    co_return candidates;
}

BffEndpointProvider &bffEndpointProvider()
{
    static DefaultBffEndpointProvider provider;
    return provider;
}

QCoro::Task<std::optional<QStringList>> fetchActiveEndpointsFromSeed(QString url)
{
    // A manager of its own, dropped at the end with every connection it opened. Deleted later: the fetch may end
    // inside a signal of one of its replies. A fetch still waiting when the application ends loses it then.
    const QPointer<QNetworkAccessManager> manager = newApplicationNetworkManager();
    // The guard runs on every exit from the coroutine, including a thrown error.
    const auto dropManager = qScopeGuard([manager] {
        if (manager)
            manager->deleteLater();
    });
    HttpExchangeRequest request;
    request.url = QUrl(url);
    request.timeouts.connect = bffTimeouts().seedConnect;
    request.timeouts.headers = bffTimeouts().seedHeaders;
    request.maxBodyBytes = bffAnswerBodyBound;
    const HttpExchangeResult result = co_await performHttpExchange(*manager, request);
    // Only transport failures are traced; a refused status below is not.
    if (result.failure) {
        bffTrace(QStringLiteral("seed ") + redactedUrl(request.url) + QStringLiteral(": ") +
                 bffFailureKindName(*result.failure));
        co_return std::nullopt;
    }
    // Any status other than 200 yields nothing, redirects and 204 included.
    if (result.status != 200) {
        co_return std::nullopt;
    }
    co_return parseEndpointSeed(result.body);
}

std::optional<QStringList> parseEndpointSeed(const QByteArray &body)
{
    // Invalid UTF-8 rejects the whole file instead of decoding it with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Parsed with exceptions off: malformed JSON comes back as a discarded value instead of
    // throwing.
    const auto document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("active_endpoints") ||
        !document.at("active_endpoints").is_array()) {
        return std::nullopt;
    }
    QStringList endpoints;
    for (const auto &element : document.at("active_endpoints")) {
        if (!element.is_string()) {
            continue;
        }
        QString address = QString::fromStdString(element.get<std::string>()).trimmed();
        if (address.isEmpty()) {
            continue;
        }
        if (address.endsWith(QLatin1Char('/'))) {
            address.chop(1);
        }
        endpoints.append(address);
    }
    // An array with no usable address counts as nothing, so getCandidates goes on to the next
    // seed's list.
    if (endpoints.isEmpty()) {
        return std::nullopt;
    }
    return endpoints;
}
