// The probes of the exit address and of connectivity, and the two clients' user agents, against the IP-information
// fixture (testing/ipinfo).

#include "common/app_user_agent.h"
#include "common/outgoing_http_state.h"
#include "fixture_server_process.h"
#include "services/request.h"
#include "support/posted_events_run.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Fixture routes that stand in for each IP-information service, in the same order as routes in
// service().
const QString ipwho = QStringLiteral("/ipwho.is/");
const QString myip = QStringLiteral("/api.myip.com/");
const QString ident = QStringLiteral("/ident.me/json");
const QString ipApi = QStringLiteral("/ip-api.com/json");
const QString ipinfo = QStringLiteral("/ipinfo.io/json");

} // namespace

class RequestProbesTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase with the "fixture-ipinfo" configuration and shared by every
    // test.
    FixtureServerProcess m_fixture;

    // A service of the table at the fixture's route of the same service, in `query`'s mode.
    IpInfoService service(int index, const QString &query) const
    {
        const IpInfoService real = defaultIpInfoServices().at(index);
        // The i-th route must line up with the i-th entry of defaultIpInfoServices(). Keeping the
        // real reader means each answer shape is parsed by the production reader.
        static const QStringList routes{ipwho, myip, ident, ipApi, ipinfo};
        // The query selects what the fixture sends back; for example, "mode=status&status=500"
        // makes it answer with that status.
        return {m_fixture.baseUrl() + routes.at(index) + QStringLiteral("?") + query, real.reader};
    }

    QString url(const QString &pathAndQuery) const
    {
        return m_fixture.baseUrl() + pathAndQuery;
    }

    // waitFor runs the event loop until the task ends, so a slot can block on one check.
    static Result<IpInfo> checkIp(CancelTokenPtr token = {})
    {
        return QCoro::waitFor(request().checkIp(std::move(token)));
    }

    static Result<bool> checkConnectivity(const QString &url, CancelTokenPtr token = {})
    {
        return QCoro::waitFor(request().checkConnectivity(std::move(token), url));
    }

    // A default-constructed Result is what a check gives when no service produces usable data.
    static Result<IpInfo> noData()
    {
        return Result<IpInfo>{};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This version shows up in the expected own user agent "Orvane/v2.4.1 ..." in
        // userAgents_data.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
        QVERIFY(m_fixture.start(QStringLiteral("fixture-ipinfo"), {}));
    }

    void init()
    {
        // Proxy and user-agent settings live in shared state, so they are cleared before each test
        // to keep one test's settings out of the next.
        outgoingHttpState().setSystemProxyOn(false);
        outgoingHttpState().setProxyRunning(false);
        outgoingHttpState().setGlobalUa(std::nullopt);
    }

    void eachServiceAnswerShapeIsRead()
    {
        for (int index = 0; index < 5; ++index) {
            QList<IpInfoService> services;
            for (int other = 0; other < 5; ++other) {
                services.append(other == index ? service(index, QStringLiteral("ip=198.51.100.%1&cc=DE").arg(index))
                                               : service(other, QStringLiteral("mode=status&status=500")));
            }
            request().setIpInfoServices(services);
            QCOMPARE(checkIp(), Result<IpInfo>::success(IpInfo{QStringLiteral("198.51.100.%1").arg(index), "DE"}));
        }
    }

    // One fast valid answer wins over a valid one that comes after it and a garbage one; the hanging requests are
    // aborted.
    void theFirstUsableAnswerWins()
    {
        request().setIpInfoServices({
            service(0, QStringLiteral("mode=held&hold=loser&ip=198.51.100.1")),
            service(1, QStringLiteral("mode=garbage")),
            service(2, QStringLiteral("ip=198.51.100.3&cc=FR")),
            service(3, QStringLiteral("mode=hang")),
            service(4, QStringLiteral("mode=wrong-shape")),
        });
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(checkIp(), Result<IpInfo>::success(IpInfo{"198.51.100.3", "FR"}));
        // Well before the 3 s bound that waiting for the held or hanging services would take.
        QVERIFY(elapsed.elapsed() < 2500);
        // The losers' late ends reach nobody: the held valid answer goes out now, and the next race starts clean.
        QCOMPARE(checkConnectivity(url(QStringLiteral("/release?hold=loser"))), Result<bool>::success(true));
        QVERIFY(waitUntilPostedEventsRun());
        QCOMPARE(checkIp(), Result<IpInfo>::success(IpInfo{"198.51.100.3", "FR"}));
    }

    // This covers one service per failure kind: 429, garbage, wrong shape, dropped connection and
    // hang. The hang sets the lower bound on the elapsed time.
    void allFailedGivesNoData()
    {
        request().setIpInfoServices({
            service(0, QStringLiteral("mode=status&status=429")),
            service(1, QStringLiteral("mode=garbage")),
            service(2, QStringLiteral("mode=wrong-shape")),
            service(3, QStringLiteral("mode=drop")),
            service(4, QStringLiteral("mode=hang")),
        });
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(checkIp(), noData());
        // The hanging service ends with the 3 s bound around each request (coarse timers fire up to 5 % early).
        QVERIFY2(elapsed.elapsed() >= 2700 && elapsed.elapsed() < 6000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void cancellingGivesNoData()
    {
        QList<IpInfoService> slow;
        for (int index = 0; index < 5; ++index) {
            slow.append(service(index, QStringLiteral("mode=slow&delay_ms=2000")));
        }
        request().setIpInfoServices(slow);

        // The token is cancelled 100 ms in, long before any 2000 ms answer.
        const auto token = CancelToken::create();
        QTimer::singleShot(100ms, token.get(), &CancelToken::cancel);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(checkIp(token), noData());
        // Before the slow services' 2 s answers.
        QVERIFY(elapsed.elapsed() < 1800);

        // Reusing the cancelled token must return no data at once, without waiting for the slow
        // services.
        elapsed.restart();
        QCOMPARE(checkIp(token), noData());
        QVERIFY(elapsed.elapsed() < 1800);
    }

    void cancellingAfterAWinnerChangesNothing()
    {
        request().setIpInfoServices({service(0, {}), service(1, QStringLiteral("mode=hang"))});
        const auto token = CancelToken::create();
        const Result<IpInfo> result = checkIp(token);
        token->cancel();
        QCOMPARE(result, Result<IpInfo>::success(IpInfo{"203.0.113.7", "JP"}));
    }

    // With the system proxy on but no proxy running, neither check sends a request. Connectivity
    // reports "proxy_not_started", and the IP check gives no data.
    void systemProxyOnWithoutRunningProxyAsksNobody()
    {
        outgoingHttpState().setSystemProxyOn(true);
        QList<IpInfoService> hanging;
        for (int index = 0; index < 5; ++index) {
            hanging.append(service(index, QStringLiteral("mode=hang")));
        }
        request().setIpInfoServices(hanging);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(checkIp(), noData());
        QCOMPARE(checkConnectivity(url(QStringLiteral("/generate_204?mode=hang"))),
                 Result<bool>::error(QStringLiteral("proxy_not_started")));
        // Nobody asked: no 3 s bound around a hanging request was waited out.
        QVERIFY(elapsed.elapsed() < 2500);
    }

    void connectivity_data()
    {
        QTest::addColumn<QString>("path");
        // An empty optional marks a row that expects an error result with the text in "error".
        QTest::addColumn<std::optional<bool>>("reachable"); // none: an error result
        QTest::addColumn<QString>("error");

        QTest::newRow("204") << "/generate_204" << std::optional<bool>(true) << QString();
        // A 200 from a non-204 route also counts as reachable.
        QTest::newRow("200") << "/ipinfo.io/json" << std::optional<bool>(true) << QString();
        QTest::newRow("404") << "/generate_204?mode=status&status=404" << std::optional<bool>()
                             << "The server answered with status 404";
        QTest::newRow("hangs") << "/generate_204?mode=hang" << std::optional<bool>() << "The request timed out";
    }

    void connectivity()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<bool>, reachable);
        QFETCH(QString, error);
        const Result<bool> result = checkConnectivity(url(path));
        QCOMPARE(result, reachable ? Result<bool>::success(*reachable) : Result<bool>::error(error));
    }

    void connectivityCancelled()
    {
        const auto token = CancelToken::create();
        QTimer::singleShot(100ms, token.get(), &CancelToken::cancel);
        // Cancelling reports "cancelled" rather than the timeout message a hang alone would give.
        QCOMPARE(checkConnectivity(url(QStringLiteral("/generate_204?mode=hang")), token),
                 Result<bool>::error(QStringLiteral("cancelled")));
    }

    void userAgents_data()
    {
        QTest::addColumn<Request::Client>("client");
        QTest::addColumn<std::optional<QString>>("globalUa");
        QTest::addColumn<QString>("sent");

        // The application version set in initTestCase appears after "Orvane/v".
        const QString own = QStringLiteral("Orvane/v2.4.1 kelvo Platform/windows");
        // The plain client sends the browser user agent even when a global one is set. The
        // application client uses the global value only when it is not blank, so a value of two
        // spaces falls back to its own.
        QTest::newRow("plain") << Request::Client::plain << std::optional<QString>("custom/1")
                               << AppUserAgent::browser();
        QTest::newRow("application") << Request::Client::application << std::optional<QString>() << own;
        QTest::newRow("blank global") << Request::Client::application << std::optional<QString>("  ") << own;
        QTest::newRow("global") << Request::Client::application << std::optional<QString>("custom/1")
                                << QStringLiteral("custom/1");
    }

    void userAgents()
    {
        QFETCH(Request::Client, client);
        QFETCH(std::optional<QString>, globalUa);
        QFETCH(QString, sent);
        outgoingHttpState().setGlobalUa(globalUa);
        // The "/peer" route reports the User-Agent it received in the "user_agent" field of its
        // JSON body.
        const HttpExchangeResult answer = QCoro::waitFor(request().get(client, QUrl(url("/peer")), {}));
        QVERIFY(!answer.failure);
        QCOMPARE(QString::fromStdString(Json::parse(answer.body.toStdString()).at("user_agent").get<std::string>()),
                 sent);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_request_probes, RequestProbesTest)
#include "tst_request_probes.moc"
