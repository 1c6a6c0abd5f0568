// The network detection: coalescing, phases, rounds and attempts, staleness, watchdogs and retries, on a hand-driven
// clock with scripted probes.

#include "common/completer.h"
#include "providers/app_state_providers.h"
#include "providers/network_detection.h"
#include "providers/settings_providers.h"
#include "providers/state_container.h"
#include "support/test_registry.h"
#include "widgets/fake_notice_timers.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

using State = NetworkDetectionState;

const IpInfo tokyo{"203.0.113.7", "JP"};
const IpInfo paris{"198.51.100.3", "FR"};

State state(bool checkingLine, bool checkingIpInfo, bool reachable, std::optional<IpInfo> ipInfo = {})
{
    return State{.isCheckingLine = checkingLine,
                 .isCheckingIpInfo = checkingIpInfo,
                 .isReachable = reachable,
                 .ipInfo = std::move(ipInfo)};
}

// Probes that answer at once with what the test scripted, or wait (nothing scripted) until the test answers them
// or their token is cancelled.
class FakeProbes
{
public:
    // Per probe address: the answers in order; the last one repeats.
    QMap<QString, QList<Result<bool>>> connectivity;
    QList<Result<IpInfo>> ipAnswers;
    // When false, a waiting probe ignores its token (a request that does not notice cancellation).
    bool honourCancel = true;

    QStringList connectivityCalls;
    int ipCalls = 0;
    QList<Completer<Result<bool>>> waitingConnectivity;
    QList<Completer<Result<IpInfo>>> waitingIp;
    // The token of the latest address request: alive while a run that made one goes on.
    std::weak_ptr<CancelToken> lastIpToken;

    QCoro::Task<Result<bool>> checkConnectivity(CancelTokenPtr token, QString url)
    {
        connectivityCalls.append(url);
        QList<Result<bool>> &answers = connectivity[url];
        if (!answers.isEmpty()) {
            co_return answers.size() > 1 ? answers.takeFirst() : answers.first();
        }
        Completer<Result<bool>> done;
        waitingConnectivity.append(done);
        watch(token, done, Result<bool>::error(QStringLiteral("cancelled")));
        co_return co_await done.future();
    }

    QCoro::Task<Result<IpInfo>> checkIp(CancelTokenPtr token)
    {
        ++ipCalls;
        lastIpToken = token;
        if (!ipAnswers.isEmpty()) {
            co_return ipAnswers.size() > 1 ? ipAnswers.takeFirst() : ipAnswers.first();
        }
        Completer<Result<IpInfo>> done;
        waitingIp.append(done);
        watch(token, done, Result<IpInfo>{});
        co_return co_await done.future();
    }

private:
    template <class T>
    void watch(const CancelTokenPtr &token, Completer<T> done, T cancelled)
    {
        if (!honourCancel) {
            return;
        }
        QObject::connect(token.get(), &CancelToken::cancelled, token.get(),
                         [done, cancelled]() mutable { done.complete(cancelled); });
    }
};

const QStringList probeUrls{"https://a.test/generate_204", "https://b.test/generate_204",
                            "https://c.test/generate_204"};

} // namespace

class NetworkDetectionTest : public QObject
{
    Q_OBJECT

private:
    FakeNoticeTimers::Clock m_clock;
    std::shared_ptr<FakeProbes> m_probes;
    QList<std::chrono::milliseconds> m_groupRefreshes;
    std::unique_ptr<ProviderContainer> m_container;

    NetworkDetection &detection()
    {
        return m_container->notifier(networkDetectionProvider);
    }
    State shown()
    {
        return m_container->read(networkDetectionProvider);
    }
    int retries()
    {
        return m_container->read(checkIpNumProvider);
    }
    void setSystemProxy(bool on)
    {
        m_container->notifier(networkSettingProvider).update([on](NetworkProps props) {
            props.systemProxy = on;
            return props;
        });
    }
    // A check that starts now (the debounce passed).
    void check(bool force = false)
    {
        detection().startCheck(force);
        m_clock.advance(NetworkDetection::debounceDelay);
    }

private Q_SLOTS:
    void init()
    {
        m_clock = {};
        m_probes = std::make_shared<FakeProbes>();
        m_groupRefreshes.clear();
        auto probes = m_probes;
        NetworkDetection::setEnvironment({
            .timers = std::make_shared<FakeNoticeTimers>(m_clock),
            .checkConnectivity =
                [probes](CancelTokenPtr token, QString url) {
                    return probes->checkConnectivity(std::move(token), std::move(url));
                },
            .checkIp = [probes](CancelTokenPtr token) { return probes->checkIp(std::move(token)); },
            .probeUrls = probeUrls,
            .updateGroupsDebounce = [this](std::chrono::milliseconds delay) { m_groupRefreshes.append(delay); },
        });
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{initProvider.overrideWithValue(true)});
        setSystemProxy(false);
    }

    void cleanup()
    {
        m_container.reset();
    }

    void nothingBeforeStartUpHasFinished()
    {
        m_container->notifier(initProvider).setState(false);
        check(true);
        QCOMPARE(m_probes->ipCalls, 0);
        QCOMPARE(shown(), state(false, false, false));
    }

    void aBurstWithOneForcedRequestIsOneForcedRun()
    {
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        check();
        QCOMPARE(shown(), state(false, false, true, tokyo));
        m_probes->ipAnswers.clear();

        detection().startCheck(false);
        m_clock.advance(100ms);
        detection().startCheck(true);
        m_clock.advance(100ms);
        detection().startCheck(false);
        m_clock.advance(299ms);
        QCOMPARE(m_probes->ipCalls, 1);
        m_clock.advance(1ms);
        QCOMPARE(m_probes->ipCalls, 2);
        // Forced, system proxy off: reachable at once, the old address dropped.
        QCOMPARE(shown(), state(false, true, true));
    }

    void requestsDuringARunLeadToOneForcedRerun()
    {
        check();
        QCOMPARE(m_probes->ipCalls, 1);
        detection().startCheck(false);
        detection().startCheck(true);
        detection().startCheck(false);
        m_clock.advance(1s);
        QCOMPARE(m_probes->ipCalls, 1);

        m_probes->waitingIp.takeFirst().complete(Result<IpInfo>::success(tokyo));
        QCOMPARE(shown(), state(false, false, true, tokyo));
        m_clock.advance(0ms);
        m_probes->ipAnswers = {Result<IpInfo>{}};
        m_clock.advance(NetworkDetection::debounceDelay);
        QCOMPARE(m_probes->ipCalls, 2);
        // The re-run was forced: the address went.
        QCOMPARE(shown(), state(false, true, true));
        m_clock.advance(10s);
        QCOMPARE(m_probes->ipCalls, 4);
    }

    void systemProxyOffSendsNoProbe()
    {
        check();
        QVERIFY(m_probes->connectivityCalls.isEmpty());
        QCOMPARE(shown(), state(false, true, true));
        QVERIFY(m_groupRefreshes.isEmpty());
    }

    void aProbeThatAnswersEndsTheRounds()
    {
        setSystemProxy(true);
        m_probes->connectivity[probeUrls[0]] = {Result<bool>::success(false)};
        m_probes->connectivity[probeUrls[1]] = {Result<bool>::success(true)};
        check(true);
        QCOMPARE(m_probes->connectivityCalls, (QStringList{probeUrls[0], probeUrls[1]}));
        QCOMPARE(shown(), state(false, true, true));
        QCOMPARE(m_groupRefreshes, (QList<std::chrono::milliseconds>{300ms}));
    }

    void nineFailedProbesEndUnreachableAndRetryWithBackOff()
    {
        setSystemProxy(true);
        for (const QString &url : probeUrls) {
            m_probes->connectivity[url] = {Result<bool>::error(QStringLiteral("refused"))};
        }
        detection().startCheck(true);
        m_clock.advance(NetworkDetection::debounceDelay);
        QCOMPARE(shown(), state(true, false, false));
        QCOMPARE(m_probes->connectivityCalls.size(), 3);
        m_clock.advance(799ms);
        QCOMPARE(m_probes->connectivityCalls.size(), 3);
        m_clock.advance(1ms);
        QCOMPARE(m_probes->connectivityCalls.size(), 6);
        m_clock.advance(800ms);
        QCOMPARE(m_probes->connectivityCalls.size(), 9);
        QCOMPARE(shown(), state(false, false, false));
        QCOMPARE(m_probes->ipCalls, 0);

        // 2 s, then twice as long after every further failure.
        for (const auto delay : {2000ms, 4000ms, 8000ms}) {
            const int before = retries();
            m_clock.advance(delay - 1ms);
            QCOMPARE(retries(), before);
            m_clock.advance(1ms);
            QCOMPARE(retries(), before + 1);
            check();
            m_clock.advance(1600ms);
            QCOMPARE(shown(), state(false, false, false));
        }
    }

    void addressNotFoundKeepsTheLastOne()
    {
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        check();
        m_probes->ipAnswers = {Result<IpInfo>{}};
        check();
        QCOMPARE(shown(), state(false, true, true, tokyo));
        m_clock.advance(1600ms);
        QCOMPARE(m_probes->ipCalls, 4);
        QCOMPARE(shown(), state(false, false, true, tokyo));
        // The system proxy is off: no retry.
        m_clock.advance(5s);
        QCOMPARE(retries(), 0);
    }

    void aPreparationCancelsTheRunningProbe()
    {
        setSystemProxy(true);
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        check();
        QCOMPARE(m_probes->connectivityCalls.size(), 1);
        QCOMPARE(shown(), state(true, false, false));

        detection().prepareForForegroundRefresh();
        QCOMPARE(shown(), state(true, false, false));
        // The old run ended at its cancelled probe without touching the state, and released the running flag.
        QCOMPARE(m_probes->connectivityCalls.size(), 1);
        m_clock.advance(7999ms);
        QCOMPARE(shown(), state(true, false, false));
        m_clock.advance(1ms);
        QCOMPARE(shown(), state(false, false, false));

        // A run that reaches its verdict disarms the foreground watchdog.
        detection().prepareForForegroundRefresh();
        m_probes->connectivity[probeUrls[0]] = {Result<bool>::success(true)};
        check(true);
        QCOMPARE(shown(), state(false, false, true, tokyo));
        m_clock.advance(8s);
        QCOMPARE(shown(), state(false, false, true, tokyo));
    }

    void theForegroundWatchdogDropsTheAddress()
    {
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        check();
        m_probes->ipAnswers.clear();
        detection().prepareForForegroundRefresh();
        m_clock.advance(8s);
        QCOMPARE(shown(), state(false, false, false));
    }

    void theRunWatchdogEndsAHangingRunAndKeepsTheAddress()
    {
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        check();
        m_probes->ipAnswers.clear();
        m_clock.advance(10s);
        // Started at 10.3 s: its watchdog fires at 30.3 s. The first run's watchdog (at 20.3 s) leaves it alone.
        check();
        QCOMPARE(shown(), state(false, true, true, tokyo));
        m_clock.advance(10s);
        QCOMPARE(shown(), state(false, true, true, tokyo));
        m_clock.advance(10s);
        QCOMPARE(shown(), state(false, false, true, tokyo));
        // The next request starts a run at once after the debounce.
        check();
        QCOMPARE(m_probes->ipCalls, 3);
    }

    void aRunEndsWithItsCell_data()
    {
        QTest::addColumn<bool>("addressAnswers");
        QTest::newRow("waiting for an address") << false;
        QTest::newRow("paused between address attempts") << true;
    }

    void aRunEndsWithItsCell()
    {
        QFETCH(bool, addressAnswers);
        if (addressAnswers)
            m_probes->ipAnswers = {Result<IpInfo>{}};
        check();
        QCOMPARE(m_probes->ipCalls, 1);
        QCOMPARE(m_probes->waitingIp.size(), addressAnswers ? 0 : 1);
        // The cell cancels the run's requests and ends its pauses as it goes; the resumed run must not reach into
        // it, and ends (its token goes with it).
        m_container.reset();
        QVERIFY(m_probes->lastIpToken.expired());
        m_clock.advance(30s);
        QCOMPARE(m_probes->ipCalls, 1);
    }

    // A run made stale by the watchdog that ends only after a newer run started must not release the newer run's
    // running flag: two runs would then go at once.
    void aStaleRunNeverReleasesANewerRun()
    {
        m_probes->honourCancel = false;
        check();
        m_clock.advance(NetworkDetection::runWatchdogDelay);
        QCOMPARE(shown(), state(false, false, true));
        check();
        QCOMPARE(m_probes->ipCalls, 2);

        m_probes->waitingIp.takeFirst().complete(Result<IpInfo>::success(paris));
        QCOMPARE(shown(), state(false, true, true));
        detection().startCheck(false);
        m_clock.advance(1s);
        QCOMPARE(m_probes->ipCalls, 2);

        m_probes->waitingIp.takeFirst().complete(Result<IpInfo>::success(tokyo));
        QCOMPARE(shown(), state(false, false, true, tokyo));
        m_probes->ipAnswers = {Result<IpInfo>::success(tokyo)};
        m_clock.advance(NetworkDetection::debounceDelay);
        QCOMPARE(m_probes->ipCalls, 3);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_network_detection, NetworkDetectionTest)
#include "tst_network_detection.moc"
