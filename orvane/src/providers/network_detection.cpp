/*
 * Runs the proxy connectivity and public-address check as a state cell, with every delay going
 * through the environment's timers. startCheck debounces requests into checkIp, which numbers the
 * run, arms the run watchdog, shows a checking state and awaits probe; finish then releases the
 * running flag and replays a request that arrived meanwhile. Staleness rests on shared counters:
 * m_runSequence names the one live run, and prepareForForegroundRefresh and both watchdogs move it
 * on so older runs stop at their next step. The destructor cancels timers, the request token and
 * open pauses, and m_life lets suspended coroutines see that the cell is gone.
 */
#include "providers/network_detection.h"

#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "services/probe_endpoints.h"
#include "services/request.h"

#include <algorithm>
#include <utility>

NetworkDetectionEnvironment NetworkDetection::applicationEnvironment()
{
    return {
        .timers = std::make_shared<EventLoopNoticeTimers>(),
        .checkConnectivity = [](CancelTokenPtr token,
                                QString url) { return request().checkConnectivity(std::move(token), std::move(url)); },
        .checkIp = [](CancelTokenPtr token) { return request().checkIp(std::move(token)); },
        .probeUrls = defaultConnectivityProbeUrls(),
        .updateGroupsDebounce = {},
    };
}

namespace {

// A function-local static, created on first use and kept for the process; the constructor copies
// it, so setEnvironment reaches only cells created afterwards.
std::optional<NetworkDetectionEnvironment> &environmentOverride()
{
    static std::optional<NetworkDetectionEnvironment> environment;
    return environment;
}

} // namespace

void NetworkDetection::setEnvironment(NetworkDetectionEnvironment environment)
{
    environmentOverride() = std::move(environment);
}

NetworkDetectionEnvironment NetworkDetection::environment()
{
    // Returns a copy, so each cell holds its own environment.
    return environmentOverride() ? *environmentOverride() : applicationEnvironment();
}

NetworkDetection::NetworkDetection() : m_environment(environment()) {}

NetworkDetection::~NetworkDetection()
{
    // First: a run that the cancellation below resumes must find the cell gone.
    m_life.reset();
    // Every still-armed timer is cancelled so that no callback capturing this runs after
    // destruction.
    for (const int id : std::as_const(m_timerIds)) {
        m_environment.timers->cancel(id);
    }
    if (m_cancelToken) {
        m_cancelToken->cancel();
    }
    // A run paused between attempts ends too, instead of waiting forever on a timer that was just cancelled.
    for (Completer<bool> pause : std::exchange(m_pauses, {})) {
        pause.complete(false);
    }
}

// The id is shared because start returns it only after the callback has been built; once the timer
// fires the callback takes its own id out of m_timerIds. Returns the id for cancelling.
int NetworkDetection::after(std::chrono::milliseconds delay, std::function<void()> expired)
{
    auto id = std::make_shared<int>(0);
    *id = m_environment.timers->start(delay, [this, id, expired = std::move(expired)] {
        m_timerIds.remove(*id);
        expired();
    });
    m_timerIds.insert(*id);
    return *id;
}

// The pause ends with true when the delay expires and with false when the destructor completes it.
// Finished pauses are pruned on each call, so the list holds only open ones.
QCoro::Task<> NetworkDetection::pause(std::chrono::milliseconds delay)
{
    Completer<bool> done;
    m_pauses.removeIf([](const Completer<bool> &pause) { return pause.isCompleted(); });
    m_pauses.append(done);
    after(delay, [done]() mutable { done.complete(true); });
    co_await done.future();
}

void NetworkDetection::startCheck(bool force)
{
    // While a run holds the flag, any number of requests become one pending note; force is sticky,
    // so calls with false, true, false leave m_pendingForce true.
    if (m_running) {
        m_pending = true;
        m_pendingForce = m_pendingForce || force;
        return;
    }
    // Each call restarts the 300 ms debounce; force accumulates over the burst and is taken (reset
    // to false) when the timer fires.
    m_debouncedForce = m_debouncedForce || force;
    if (m_debounceTimer) {
        m_environment.timers->cancel(m_debounceTimer);
        m_timerIds.remove(m_debounceTimer);
    }
    m_debounceTimer = after(debounceDelay, [this] {
        m_debounceTimer = 0;
        checkIp(std::exchange(m_debouncedForce, false));
    });
}

void NetworkDetection::dropRequests()
{
    m_pending = false;
    m_pendingForce = false;
    m_debouncedForce = false;
}

bool NetworkDetection::systemProxyOn()
{
    return container().read(networkSettingProvider).systemProxy;
}

// Stale once a newer run, preparation or watchdog has taken the sequence, or once the token is
// cancelled.
bool NetworkDetection::isStale(quint64 run, const CancelTokenPtr &token) const
{
    return m_runSequence != run || token->isCancelled();
}

QCoro::Task<> NetworkDetection::checkIp(bool force)
{
    // Before start-up has finished the request is dropped, not queued.
    if (!container().read(initProvider)) {
        co_return;
    }
    if (m_running) {
        m_pending = true;
        m_pendingForce = m_pendingForce || force;
        co_return;
    }
    m_running = true;
    // One counter numbers everything: with m_lastSequence at 4 this run is 5, and m_runSequence 5
    // marks it live.
    const quint64 run = ++m_lastSequence;
    m_runSequence = run;
    m_runningRun = run;
    const CancelTokenPtr token = CancelToken::create();
    m_cancelToken = token;
    const bool systemProxy = systemProxyOn();
    if (force) {
        // The user asked: a failing network is tried again soon.
        m_failedChecks = 0;
    }

    // The watchdog captures this run's number and token, so after 20 s it acts only if this same
    // run is still live.
    after(runWatchdogDelay, [this, run, token] { runWatchdog(run, token); });

    // A forced check replaces the display: with the proxy on, the line check shows; with it off,
    // the line counts as reachable and the address lookup shows. A background check raises the
    // line flag only when neither checking nor reachable is shown.
    if (force) {
        setState(NetworkDetectionState{.isCheckingLine = systemProxy,
                                       .isCheckingIpInfo = !systemProxy,
                                       .isReachable = !systemProxy,
                                       .ipInfo = {}});
    } else if (!state().isCheckingLine && !state().isReachable) {
        update([](NetworkDetectionState next) {
            next.isCheckingLine = true;
            return next;
        });
    }

    // finish runs only while the cell lives, and on an exception it still releases the running
    // flag before rethrowing.
    const std::weak_ptr<bool> life = m_life;
    try {
        co_await probe(run, token, systemProxy);
    } catch (...) {
        if (!life.expired()) {
            finish(run, token);
        }
        throw;
    }
    if (!life.expired()) {
        finish(run, token);
    }
}

QCoro::Task<> NetworkDetection::probe(quint64 run, CancelTokenPtr token, bool systemProxy)
{
    const std::weak_ptr<bool> life = m_life;
    // With the system proxy off the line counts as reachable without probing.
    bool reachable = !systemProxy;
    // With the system proxy off the loop body never runs.
    for (int round = 0; systemProxy && round < rounds; ++round) {
        if (isStale(run, token)) {
            co_return;
        }
        // Endpoints are tried in order; the first one that answers true ends the round.
        for (const QString &url : std::as_const(m_environment.probeUrls)) {
            if (isStale(run, token)) {
                co_return;
            }
            const Result<bool> result = co_await m_environment.checkConnectivity(token, url);
            // After every await an expired life means the cell is destroyed, so nothing of this
            // may be touched.
            if (life.expired()) {
                co_return;
            }
            if (result.isSuccess() && result.data.value_or(false)) {
                reachable = true;
                break;
            }
        }
        if (isStale(run, token)) {
            co_return;
        }
        if (reachable) {
            break;
        }
        // No pause after the last round: three rounds wait 800 ms at most twice.
        if (round + 1 < rounds) {
            co_await pause(attemptPause);
            if (life.expired()) {
                co_return;
            }
        }
    }

    // Unreachable: the display falls back to the empty state and, if the proxy is still on at this
    // point, a backed-off retry is armed.
    if (!reachable) {
        if (!isStale(run, token)) {
            m_foregroundSequence = 0;
            setState(NetworkDetectionState{});
            if (systemProxyOn()) {
                armRetry(run);
            }
        }
        co_return;
    }

    // Reaching the line clears m_foregroundSequence, so a pending foreground watchdog returns
    // without acting.
    m_foregroundSequence = 0;
    update([](NetworkDetectionState next) {
        next.isCheckingLine = false;
        next.isCheckingIpInfo = true;
        next.isReachable = true;
        return next;
    });
    // applicationEnvironment leaves updateGroupsDebounce empty, so this runs only when an
    // environment supplies it.
    if (systemProxyOn() && m_environment.updateGroupsDebounce) {
        m_environment.updateGroupsDebounce(debounceDelay);
    }

    for (int attempt = 0; attempt < addressAttempts; ++attempt) {
        if (isStale(run, token)) {
            co_return;
        }
        const Result<IpInfo> result = co_await m_environment.checkIp(token);
        if (life.expired() || isStale(run, token)) {
            co_return;
        }
        // A success without data counts as a failure and is asked again.
        if (result.isSuccess() && result.data) {
            m_failedChecks = 0;
            update([&result](NetworkDetectionState next) {
                next.isCheckingIpInfo = false;
                next.ipInfo = result.data;
                return next;
            });
            co_return;
        }
        if (attempt + 1 < addressAttempts) {
            co_await pause(attemptPause);
            if (life.expired()) {
                co_return;
            }
        }
    }

    // All attempts failed: only the address flag drops, ipInfo is left as it was, and a retry is
    // armed if the proxy is still on.
    if (!isStale(run, token)) {
        update([](NetworkDetectionState next) {
            next.isCheckingIpInfo = false;
            return next;
        });
        if (systemProxyOn()) {
            armRetry(run);
        }
    }
}

void NetworkDetection::finish(quint64 run, const CancelTokenPtr &token)
{
    // The token is released only if no newer run has replaced it.
    if (m_cancelToken == token) {
        m_cancelToken.reset();
    }
    // A run made stale by a watchdog no longer owns the flag: a newer run may hold it now.
    if (m_runningRun != run) {
        return;
    }
    m_running = false;
    m_runningRun = 0;
    if (m_pending) {
        const bool force = m_pendingForce;
        m_pending = false;
        m_pendingForce = false;
        // The pending request goes back through startCheck on a zero-delay timer, so it gets the
        // 300 ms debounce instead of starting inside this run's completion.
        after(std::chrono::milliseconds(0), [this, force] { startCheck(force); });
    }
}

void NetworkDetection::armRetry(quint64 run)
{
    // Delay is 2 s times 2^(failures-1), capped at 60 s: failures 1 to 6 give 2, 4, 8, 16, 32 and
    // 60 s. The exponent is clamped at 16 so the shift stays in range.
    ++m_failedChecks;
    const std::chrono::milliseconds delay = std::min<std::chrono::milliseconds>(
        firstRetryDelay * (1LL << std::min(m_failedChecks - 1, 16)), longestRetryDelay);
    // The retry fires only if no other run or reset has taken the sequence since; it goes through
    // checkIpNumProvider instead of calling startCheck.
    after(delay, [this, run] {
        if (m_runSequence == run) {
            container().notifier(checkIpNumProvider).add();
        }
    });
}

void NetworkDetection::runWatchdog(quint64 run, const CancelTokenPtr &token)
{
    // Nothing to do if a newer run exists or the display has already left both checking states.
    if (m_runSequence != run || (!state().isCheckingLine && !state().isCheckingIpInfo)) {
        return;
    }
    // The stuck run is made stale and cancelled, pending requests are forgotten, and the running
    // flag is freed here because that run no longer owns it; ipInfo is not touched.
    dropRequests();
    m_runSequence = ++m_lastSequence;
    token->cancel();
    if (m_cancelToken == token) {
        m_cancelToken.reset();
    }
    m_running = false;
    m_runningRun = 0;
    update([](NetworkDetectionState next) {
        next.isCheckingLine = false;
        next.isCheckingIpInfo = false;
        return next;
    });
}

void NetworkDetection::prepareForForegroundRefresh()
{
    // Two numbers are drawn: the first makes any live run stale, the second names this preparation
    // for its watchdog.
    dropRequests();
    m_runSequence = ++m_lastSequence;
    const quint64 preparation = ++m_lastSequence;
    m_foregroundSequence = preparation;
    m_failedChecks = 0;
    if (m_debounceTimer) {
        m_environment.timers->cancel(m_debounceTimer);
        m_timerIds.remove(m_debounceTimer);
        m_debounceTimer = 0;
    }
    if (m_cancelToken) {
        // The cancelled run ends at its next step and clears the running flag then.
        m_cancelToken->cancel();
    }
    // Shows the line check with no address, whatever was shown before.
    setState(
        NetworkDetectionState{.isCheckingLine = true, .isCheckingIpInfo = false, .isReachable = false, .ipInfo = {}});
    after(foregroundWatchdogDelay, [this, preparation] { foregroundWatchdog(preparation); });
}

void NetworkDetection::foregroundWatchdog(quint64 preparation)
{
    // Acts only when no run reached the line since this preparation, since probe zeroes
    // m_foregroundSequence, and something still shows as checking.
    if (m_foregroundSequence != preparation || (!state().isCheckingLine && !state().isCheckingIpInfo)) {
        return;
    }
    dropRequests();
    // Unlike runWatchdog, the running flag is left for the cancelled run to clear in finish.
    m_runSequence = ++m_lastSequence;
    if (m_cancelToken) {
        m_cancelToken->cancel();
    }
    update([](NetworkDetectionState next) {
        next.isCheckingLine = false;
        next.isCheckingIpInfo = false;
        // The address is cleared as well.
        next.ipInfo.reset();
        return next;
    });
}

// Kept alive, so counters, backoff and armed timers persist while nothing listens.
const NotifierProvider<NetworkDetection> networkDetectionProvider{"networkDetectionProvider", Lifetime::keepAlive};
