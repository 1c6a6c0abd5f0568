// Choosing the backend's base address against the fixture backend: stored address, seed files, probe race, and
// the bounds that keep a caller from waiting on an unreachable backend.

#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include "config/bff_hosts.h"
#include "services/bff_endpoint_provider.h"
#include "services/bff_errors.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

// Each test starts from a reset backend and freshly built stores from init(), so settings, faults
// and stored addresses set by one test are not meant to carry into the next.
class TestBffResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void deadFirstAddress();
    void storedAddressWinsWhenItAnswers();
    void storedAddressThatFailsLeadsToTheRace();
    void noProbePassesTakesTheFirstCandidate();
    void onlyTheFirstSeedWithAddressesCounts();
    void slowSeedContributesNothing();
    void probeStatuses_data();
    void probeStatuses();
    void noAnswerAtAllFallsBackInTime_data();
    void noAnswerAtAllFallsBackInTime();
    void secondCallerWaitsForTheRunningResolution();
    void waiterTimesOut();
    void unreadableStoreStillReleasesWaiters();

private:
    // Counts the requests the fixture backend recorded whose "path" field equals path. A result of
    // 1 shows that a seed file was fetched by exactly one resolution.
    int seedFetches(const QString &path) const;
    QString seedUrl(const QString &path) const
    {
        return m_backend.baseUrl() + path;
    }
    // The port comes from freeLoopbackPort() once in initTestCase, and no test starts anything on
    // it, so probes and seed fetches sent here get no answer.
    QString deadUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_deadPort);
    }

    // Started once for the whole run, and reset before every test.
    FixtureBackendProcess m_backend;
    // Replaced in each init() by resetBffClientState, so the preferences a test edits belong to
    // that test alone.
    BffTestStores m_stores;
    // Stays 0 until initTestCase picks a port; deadUrl() is only meaningful after that.
    quint16 m_deadPort = 0;
};

void TestBffResolver::initTestCase()
{
    // If the backend fails to start, every later test would point at nothing, so the run stops
    // here.
    QVERIFY(m_backend.start());
    m_deadPort = test_ports::freeLoopbackPort();
}

void TestBffResolver::init()
{
    m_backend.reset();
    // With no override set, the endpoints point at the live backend.
    // storedAddressThatFailsLeadsToTheRace relies on this default.
    m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
}

int TestBffResolver::seedFetches(const QString &path) const
{
    int count = 0;
    for (const Json &request : m_backend.requests()) {
        if (request.at("path").get<QString>() == path) {
            ++count;
        }
    }
    return count;
}

void TestBffResolver::deadFirstAddress()
{
    setBffEndpointsOverride(BffEndpointSet{{deadUrl(), m_backend.baseUrl()}, {}, deadUrl()});
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    QCOMPARE(m_stores.preferences->text(BffKeys::lastSuccessBaseUrl), std::optional<QString>(m_backend.baseUrl()));
    QVERIFY(BffHosts::isBffHost(QStringLiteral("127.0.0.1")));
    QVERIFY(!BffBaseUrlResolver::isResolving());
}

void TestBffResolver::storedAddressWinsWhenItAnswers()
{
    // The stored address is listed nowhere else; the seeds are still fetched first.
    setBffEndpointsOverride(BffEndpointSet{{deadUrl()}, {seedUrl(QStringLiteral("/config.json"))}, deadUrl()});
    // The seed lists no addresses, so the stored address is the only route to the backend.
    // Resolution can succeed only if the stored address is tried.
    m_backend.applySettings(Json{{"seed_files", Json{{"/config.json", Json{{"active_endpoints", Json::array()}}}}}});
    m_stores.preferences->setText(BffKeys::lastSuccessBaseUrl, m_backend.baseUrl());
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    QCOMPARE(m_stores.preferences->text(BffKeys::lastSuccessBaseUrl), std::optional<QString>(m_backend.baseUrl()));
    QCOMPARE(seedFetches(QStringLiteral("/config.json")), 1);
}

void TestBffResolver::storedAddressThatFailsLeadsToTheRace()
{
    // No override is set, so the candidates are init()'s defaults. A dead stored address must not
    // block the race, and the winner overwrites the stored value.
    m_stores.preferences->setText(BffKeys::lastSuccessBaseUrl, deadUrl());
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    QCOMPARE(m_stores.preferences->text(BffKeys::lastSuccessBaseUrl), std::optional<QString>(m_backend.baseUrl()));
}

// Neither candidate answers. The third entry is otherDead, yet the expected result is deadUrl():
// with no passing probe, the first candidate is taken over the third entry. Nothing is stored
// because nothing succeeded.
void TestBffResolver::noProbePassesTakesTheFirstCandidate()
{
    const QString otherDead = QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort());
    setBffEndpointsOverride(BffEndpointSet{{deadUrl(), otherDead}, {}, otherDead});
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), deadUrl());
    QVERIFY(!m_stores.preferences->contains(BffKeys::lastSuccessBaseUrl));
}

// The seeds are tried in order: "/missing.json" is not configured on the backend, and
// "/empty.json" lists nothing. "/first.json" is the first seed with addresses, so "/second.json"
// is ignored. Worked: the list {deadUrl} plus first.json's {otherDead, deadUrl} gives {deadUrl,
// otherDead}, with the repeated address kept once.
void TestBffResolver::onlyTheFirstSeedWithAddressesCounts()
{
    const QString otherDead = QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort());
    m_backend.applySettings(
        Json{{"seed_files", Json{{"/empty.json", Json{{"active_endpoints", Json::array()}}},
                                 {"/first.json", Json{{"active_endpoints", Json::array({otherDead, deadUrl()})}}},
                                 {"/second.json", Json{{"active_endpoints", Json::array({m_backend.baseUrl()})}}}}}});
    setBffEndpointsOverride(
        BffEndpointSet{{deadUrl()},
                       {seedUrl(QStringLiteral("/missing.json")), seedUrl(QStringLiteral("/empty.json")),
                        seedUrl(QStringLiteral("/first.json")), seedUrl(QStringLiteral("/second.json"))},
                       deadUrl()});
    const TaskOutcome<QStringList> candidates = outcomeOf(bffEndpointProvider().getCandidates());
    QCOMPARE(*candidates.value, (QStringList{deadUrl(), otherDead}));
}

void TestBffResolver::slowSeedContributesNothing()
{
    // The first seed answers after its bound; the second lists the backend.
    m_backend.applySettings(
        Json{{"seed_files", Json{{"/slow.json", Json{{"active_endpoints", Json::array({deadUrl()})}}},
                                 {"/fast.json", Json{{"active_endpoints", Json::array({m_backend.baseUrl()})}}}}}});
    // The seed's 8000 ms delay is longer than the 7000 ms check below. Passing shows the resolver
    // stopped waiting for this seed before it answered.
    m_backend.addFault(Json{{"path", "/slow.json"}, {"delay_ms", 8000}});
    setBffEndpointsOverride(BffEndpointSet{
        {deadUrl()}, {seedUrl(QStringLiteral("/slow.json")), seedUrl(QStringLiteral("/fast.json"))}, deadUrl()});
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    QVERIFY2(elapsed.elapsed() < 7000, "the slow seed was waited for past its bound");
}

// Only a 200 or 401 from the status check counts as reachable. 403, 404, 503, a hang and a dropped
// connection all count as unreachable.
void TestBffResolver::probeStatuses_data()
{
    QTest::addColumn<Json>("fault");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("200") << Json() << true;
    QTest::newRow("401") << Json{{"status", 401}} << true;
    QTest::newRow("403") << Json{{"status", 403}} << false;
    QTest::newRow("404") << Json{{"status", 404}} << false;
    QTest::newRow("503") << Json{{"status", 503}} << false;
    QTest::newRow("hang") << Json{{"hang", true}} << false;
    QTest::newRow("dropped") << Json{{"drop", true}} << false;
}

void TestBffResolver::probeStatuses()
{
    QFETCH(Json, fault);
    QFETCH(bool, reachable);
    // The "200" row carries a null Json, so no fault is added and the backend answers normally.
    if (!fault.is_null()) {
        fault["path"] = "/v3/status/check";
        m_backend.addFault(fault);
    }
    // The base URL is given with a trailing slash, and the probe must still reach
    // "/v3/status/check". The dead address must be false in every row.
    QCOMPARE(*outcomeOf(BffBaseUrlResolver::probe(m_backend.baseUrl() + QLatin1Char('/'))).value, reachable);
    QCOMPARE(*outcomeOf(BffBaseUrlResolver::probe(deadUrl())).value, false);
}

void TestBffResolver::noAnswerAtAllFallsBackInTime_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored last address") << true;
    QTest::newRow("default address") << false;
}

// Seeds and probes hang. The seed bound is 500 ms, the probe bound 4000 ms and the caller's bound
// 1000 ms. The caller must return within 3000 ms with a fallback: the stored address if there is
// one, otherwise deadUrl(), the set's third entry, even though the backend is the only candidate.
void TestBffResolver::noAnswerAtAllFallsBackInTime()
{
    QFETCH(bool, stored);
    // Seeds and probes never answer; the caller's bound is shorter than the probe bound.
    m_backend.addFault(Json{{"path", "/config.json"}, {"hang", true}});
    m_backend.addFault(Json{{"path", "/v3/status/check"}, {"hang", true}});
    bffTimeouts().seedHeaders = 500ms;
    bffTimeouts().probeReceive = 4000ms;
    const QString storedAddress = QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort());
    if (stored) {
        m_stores.preferences->setText(BffKeys::lastSuccessBaseUrl, storedAddress);
    }
    setBffEndpointsOverride(
        BffEndpointSet{{m_backend.baseUrl()}, {seedUrl(QStringLiteral("/config.json"))}, deadUrl()});

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved(1000ms)).value);
    QVERIFY2(elapsed.elapsed() < 3000, "the caller waited past its bound");
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), stored ? storedAddress : deadUrl());
    // The caller's view reports no resolution running, even though background work goes on, as the
    // check below shows.
    QVERIFY(!BffBaseUrlResolver::isResolving());

    // The resolution left running ends later and replaces the fallback with its own choice.
    QTRY_COMPARE_WITH_TIMEOUT(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl(), 15000);
}

// The 300 ms probe delay keeps the first call resolving while the second starts. The second call
// must wait for that run instead of starting its own, which a single seed fetch confirms.
void TestBffResolver::secondCallerWaitsForTheRunningResolution()
{
    m_backend.addFault(Json{{"path", "/v3/status/check"}, {"delay_ms", 300}});
    QCoro::Task<TaskOutcome<void>> first = captureOutcome(BffService::ensureBaseUrlResolved());
    QVERIFY(BffBaseUrlResolver::isResolving());
    QCoro::Task<TaskOutcome<void>> second = captureOutcome(BffService::ensureBaseUrlResolved());
    QVERIFY(QCoro::waitFor(second).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    QVERIFY(QCoro::waitFor(first).value);
    QCOMPARE(seedFetches(QStringLiteral("/config.json")), 1);
}

// The 1500 ms probe delay outlasts the waiter's 200 ms bound. The waiter gets a BffTimeoutError
// rather than a fallback, while the first call still completes with the backend.
void TestBffResolver::waiterTimesOut()
{
    m_backend.addFault(Json{{"path", "/v3/status/check"}, {"delay_ms", 1500}});
    QCoro::Task<TaskOutcome<void>> first = captureOutcome(BffService::ensureBaseUrlResolved());
    const TaskOutcome<void> waiter = outcomeOf(BffService::ensureBaseUrlResolved(200ms));
    QVERIFY(waiter.error);
    QVERIFY_THROWS_EXCEPTION(BffTimeoutError, std::rethrow_exception(waiter.error));
    QVERIFY(QCoro::waitFor(first).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
}

void TestBffResolver::unreadableStoreStillReleasesWaiters()
{
    // Reads of the stored address fail. The 300 ms seed delay keeps the first call running while
    // the waiter attaches to it.
    m_stores.preferences->failReads = true;
    m_backend.addFault(Json{{"path", "/config.json"}, {"delay_ms", 300}});
    QCoro::Task<TaskOutcome<void>> first = captureOutcome(BffService::ensureBaseUrlResolved());
    QCoro::Task<TaskOutcome<void>> waiter = captureOutcome(BffService::ensureBaseUrlResolved(5000ms));
    QElapsedTimer elapsed;
    elapsed.start();
    const TaskOutcome<void> waited = QCoro::waitFor(waiter);
    // This is checked against 4500 ms, below the waiter's 5000 ms bound, so the waiter must be
    // released when the run ends rather than when its own bound runs out.
    QVERIFY2(elapsed.elapsed() < 4500, "the waiter was not released");
    QVERIFY(waited.value);
    // The failure to read the stored address reaches the caller that ran the resolution.
    QVERIFY(QCoro::waitFor(first).error);
    QVERIFY(!BffBaseUrlResolver::isResolving());
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_resolver, TestBffResolver)
#include "tst_bff_resolver.moc"
