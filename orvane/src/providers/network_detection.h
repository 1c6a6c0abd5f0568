#pragma once

// Whether the internet can be reached through the proxy, and the public address the traffic leaves from, for the
// dashboard. A check has two phases: while the system proxy is on, up to three rounds over the connectivity-test
// endpoints (800 ms apart); once the line is reachable, up to three asks of the IP-information services (800 ms
// apart). Requests to check come in bursts and are coalesced: 300 ms of debounce before a run, one run at a time,
// one further run when requests arrived during a run (forced when any of them was). A newer run, a foreground
// preparation or a watchdog makes the running check stale: it changes nothing more and ends at its next step.
// Two watchdogs clear a display that would otherwise stay "checking": the run watchdog 20 s after a run started
// (the last address stays), the foreground watchdog 8 s after a preparation that no run answered (the address goes).
// After a failed check with the system proxy on, a new one is asked for after 2 s, doubling with every further
// failure up to 60 s, so that a network that stays down is not asked every 2 s forever.

#include "common/cancel_token.h"
#include "common/completer.h"
#include "common/notice_timers.h"
#include "models/ip_info.h"
#include "models/result.h"
#include "models/view_state.h"
#include "providers/notifier.h"
#include "providers/notifier_provider.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// What the detection uses of the rest of the application; tests put a hand-driven clock and fake probes in.
struct NetworkDetectionEnvironment
{
    std::shared_ptr<NoticeTimers> timers;
    std::function<QCoro::Task<Result<bool>>(CancelTokenPtr cancelToken, QString url)> checkConnectivity;
    std::function<QCoro::Task<Result<IpInfo>>(CancelTokenPtr cancelToken)> checkIp;
    // The connectivity-test endpoints, in probe order.
    QStringList probeUrls;
    // Refreshes the proxy groups after the delay (the controller's debounced group update).
    std::function<void(std::chrono::milliseconds delay)> updateGroupsDebounce;
};

class NetworkDetection final : public AutoDisposeNotifierMixin<NetworkDetectionState>
{
public:
    static constexpr std::chrono::milliseconds debounceDelay{300};
    static constexpr std::chrono::milliseconds runWatchdogDelay{20000};
    static constexpr std::chrono::milliseconds foregroundWatchdogDelay{8000};
    static constexpr std::chrono::milliseconds attemptPause{800};
    static constexpr std::chrono::milliseconds firstRetryDelay{2000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};
    static constexpr int rounds = 3;
    static constexpr int addressAttempts = 3;

    // The environment of cells created from now on; by default applicationEnvironment().
    static void setEnvironment(NetworkDetectionEnvironment environment);
    // What setEnvironment last set, else applicationEnvironment().
    static NetworkDetectionEnvironment environment();
    // The application's requests and event-loop timers, without a group refresh.
    static NetworkDetectionEnvironment applicationEnvironment();

    NetworkDetection();
    ~NetworkDetection() override;

    // Asks for a check; `force` (a foreground request) first replaces what the dashboard shows by a fresh check.
    void startCheck(bool force);
    // Right before the user switches the proxy on: drops every waiting or running check, shows the line check as
    // running and arms the foreground watchdog. The check itself follows through startCheck.
    void prepareForForegroundRefresh();

protected:
    NetworkDetectionState build() override
    {
        return {};
    }

private:
    // Does nothing before start-up has finished; otherwise one run, or a note for a run after the current one.
    QCoro::Task<> checkIp(bool force);
    // Both phases; returns early when the run turns stale or the cell goes away.
    QCoro::Task<> probe(quint64 run, CancelTokenPtr token, bool systemProxy);
    void finish(quint64 run, const CancelTokenPtr &token);
    bool isStale(quint64 run, const CancelTokenPtr &token) const;
    bool systemProxyOn();
    void armRetry(quint64 run);
    void runWatchdog(quint64 run, const CancelTokenPtr &token);
    void foregroundWatchdog(quint64 preparation);
    void dropRequests();

    int after(std::chrono::milliseconds delay, std::function<void()> expired);
    QCoro::Task<> pause(std::chrono::milliseconds delay);

    NetworkDetectionEnvironment m_environment;
    // Gone with the cell: suspended runs test it after every wait.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    QSet<int> m_timerIds;
    // The pauses of runs under way; the cell's end completes them.
    QList<Completer<bool>> m_pauses;
    int m_debounceTimer = 0;

    CancelTokenPtr m_cancelToken;
    // Runs, preparations and watchdogs are numbered from one counter: a run whose number is no longer
    // m_runSequence is stale. 0: none.
    quint64 m_lastSequence = 0;
    quint64 m_runSequence = 0;
    quint64 m_foregroundSequence = 0;
    bool m_running = false;
    // The run that set m_running; only it (or a watchdog) clears the flag.
    quint64 m_runningRun = 0;
    bool m_pending = false;
    bool m_pendingForce = false;
    bool m_debouncedForce = false;
    // Failed checks in a row with the system proxy on; sets the delay of the next retry.
    int m_failedChecks = 0;
};

// Kept alive.
extern const NotifierProvider<NetworkDetection> networkDetectionProvider;
