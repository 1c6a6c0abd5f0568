/*
 * Keeps one process-wide state shared by every caller: the chosen address and the handle of the
 * running resolution. ensureBaseUrlResolved returns at once when an address is chosen, or joins a
 * running resolution by waiting on its handle. Otherwise it starts resolveBaseUrl itself and waits
 * within a bound, falling back when that fails or runs out. resolveBaseUrl tries the stored
 * address first, then races probes over the candidates. finishResolver ends each run by clearing
 * the slot and releasing the callers that joined.
 */
#include "services/bff_base_url_resolver.h"

#include "common/completer.h"
#include "common/with_timeout.h"
#include "config/bff_endpoints.h"
#include "config/bff_hosts.h"
#include "services/bff_credentials.h"
#include "services/bff_endpoint_provider.h"
#include "services/bff_errors.h"
#include "services/bff_http_client.h"
#include "services/bff_service.h"
#include "services/bff_storage.h"
#include "services/bff_timeouts.h"
#include "services/bff_trace.h"
#include "services/http_exchange.h"

namespace {

// Completed once the running resolution has ended, whatever its outcome.
using Done = Completer<bool>;

struct ResolutionState
{
    QString resolvedBaseUrl;
    std::shared_ptr<Done> resolver;
};

ResolutionState &resolutionState()
{
    // A function-local static, created on first use and shared by all callers.
    static ResolutionState shared;
    return shared;
}

// Runs one resolution to its end, whoever still waits; reports success or failure through `outcome`.
QCoro::Task<> runResolution(Completer<bool> outcome)
{
    // Any exception becomes false, so the waiting caller learns only success or failure, not the
    // reason.
    try {
        co_await BffBaseUrlResolver::resolveBaseUrl();
        outcome.complete(true);
    } catch (...) {
        outcome.complete(false);
    }
}

QCoro::Task<std::optional<bool>> outcomeOf(Completer<bool> outcome)
{
    // Wraps the outcome's future in a task so that withTimeout can bound it.
    co_return co_await outcome.future();
}

QCoro::Task<bool> awaitDone(Done done)
{
    // Always true once done, so a false from withTimeout can only mean the bound ran out.
    co_await done.future();
    co_return true;
}

struct ProbeRace
{
    Completer<std::optional<QString>> winner;
    // The number of probes still running; the last one to finish completes the winner with none.
    int pending = 0;
};

QCoro::Task<> runProbe(QString candidate, std::shared_ptr<ProbeRace> race)
{
    const bool reachable = co_await BffBaseUrlResolver::probe(candidate);
    if (reachable) {
        race->winner.complete(candidate);
    }
    // This ends the race even when no probe passes.
    if (--race->pending == 0) {
        race->winner.complete(std::nullopt);
    }
}

// Clears the running-resolution slot (unless a reset let a newer resolution take it) and releases the waiters.
void finishResolver(const std::shared_ptr<Done> &handle)
{
    // A reset may have let a newer resolution put its own handle in the slot; only this run's
    // handle is cleared.
    if (resolutionState().resolver == handle) {
        resolutionState().resolver.reset();
    }
    // Completing releases every caller waiting on this run, whether or not the slot still held its
    // handle.
    handle->complete(true);
}

} // namespace

QString BffBaseUrlResolver::resolvedBaseUrl()
{
    return resolutionState().resolvedBaseUrl;
}

QString BffBaseUrlResolver::defaultBaseUrl()
{
    return bffDefaultBaseUrl();
}

bool BffBaseUrlResolver::isResolving()
{
    return resolutionState().resolver != nullptr;
}

void BffBaseUrlResolver::resetBaseUrlCache()
{
    ResolutionState &shared = resolutionState();
    shared.resolvedBaseUrl.clear();
    shared.resolver.reset();
    BffService::forgetInstance();
}

QCoro::Task<> BffBaseUrlResolver::ensureBaseUrlResolved(std::optional<std::chrono::milliseconds> timeout)
{
    // Without a timeout, the configured resolution bound applies.
    const std::chrono::milliseconds bound = timeout.value_or(bffTimeouts().resolution);
    ResolutionState &shared = resolutionState();
    if (!shared.resolvedBaseUrl.isEmpty()) {
        co_return;
    }
    if (shared.resolver) {
        // A named options object: GCC 12 destroys aggregate temporaries in co_await expressions twice.
        const TimeoutOptions<bool> waitBound{.timeout = bound};
        // Callers that join throw on timeout; they do not fall back themselves.
        const bool completed = co_await withTimeout<bool>(awaitDone(*shared.resolver), waitBound);
        if (!completed) {
            throw BffTimeoutError(QStringLiteral("the backend base-address resolution"));
        }
        co_return;
    }

    // The slot is taken before the resolution starts, so callers arriving meanwhile join it
    // instead of starting another.
    const auto handle = std::make_shared<Done>();
    shared.resolver = handle;
    Completer<bool> outcome;
    // Not awaited: the task starts at once, keeps running past the timeout, and may later
    // overwrite the fallback address.
    runResolution(outcome);
    const TimeoutOptions<std::optional<bool>> resolutionBound{.timeout = bound};
    const std::optional<bool> succeeded =
        co_await withTimeout<std::optional<bool>>(outcomeOf(outcome), resolutionBound);

    // No value means the bound ran out; false means resolveBaseUrl threw.
    if (!succeeded || !*succeeded) {
        bffTrace(succeeded ? QStringLiteral("resolution failed, falling back")
                           : QStringLiteral("resolution timed out, falling back"));
        try {
            const std::optional<QString> stored = bffPreferences().text(BffKeys::lastSuccessBaseUrl);
            // An empty stored address counts as none, so the default is used.
            shared.resolvedBaseUrl = stored && !stored->isEmpty() ? *stored : defaultBaseUrl();
        } catch (...) {
            // The waiters are released before the read's failure reaches this caller.
            finishResolver(handle);
            throw;
        }
    }
    finishResolver(handle);
}

QCoro::Task<> BffBaseUrlResolver::resolveBaseUrl()
{
    // The seed and built-in hosts are registered before the candidates are fetched, and the
    // fetched candidates after.
    BffHosts::registerHosts(bffSeedUrls());
    BffHosts::registerHosts(bffBuiltInBaseUrls());
    const QStringList candidates = co_await bffEndpointProvider().getCandidates();
    BffHosts::registerHosts(candidates);

    ResolutionState &shared = resolutionState();
    const std::optional<QString> last = bffPreferences().text(BffKeys::lastSuccessBaseUrl);
    // The stored address is probed on its own first; when it passes, no candidate is probed at
    // all.
    if (last && !last->isEmpty() && co_await probe(*last)) {
        shared.resolvedBaseUrl = *last;
        bffPreferences().setText(BffKeys::lastSuccessBaseUrl, *last);
        co_return;
    }

    auto race = std::make_shared<ProbeRace>();
    race->pending = static_cast<int>(candidates.size());
    // With no candidates, no probe would ever complete the winner, so it is completed with none
    // here.
    if (candidates.isEmpty()) {
        race->winner.complete(std::nullopt);
    }
    for (const QString &candidate : candidates) {
        runProbe(candidate, race);
    }
    const std::optional<QString> winner = co_await race->winner.future();
    if (winner) {
        bffTrace(QStringLiteral("resolved to ") + redactedUrl(QUrl(*winner)));
        shared.resolvedBaseUrl = *winner;
        bffPreferences().setText(BffKeys::lastSuccessBaseUrl, *winner);
        co_return;
    }
    // When no probe passes, the first candidate is chosen without a probe, or the default when
    // there are none. Unlike a winner, it is not stored as the last address.
    shared.resolvedBaseUrl = candidates.isEmpty() ? defaultBaseUrl() : candidates.first();
}

QCoro::Task<bool> BffBaseUrlResolver::probe(QString baseUrl)
{
    // The trailing slash plus the probe path without its first character, its leading slash, leave
    // exactly one slash between them.
    if (!baseUrl.endsWith(QLatin1Char('/'))) {
        baseUrl += QLatin1Char('/');
    }
    HttpExchangeRequest request;
    request.url = QUrl(baseUrl + QString::fromLatin1(kBffProbePath).mid(1));
    request.timeouts.connect = bffTimeouts().probeConnect;
    request.timeouts.receive = bffTimeouts().probeReceive;
    request.maxBodyBytes = bffAnswerBodyBound;
    const HttpExchangeResult result = co_await performHttpExchange(bffNetworkAccessManager(), request);
    // A 401 still counts, since the backend answered. A failed exchange gives false.
    co_return !result.failure && (result.status == 200 || result.status == 401);
}
