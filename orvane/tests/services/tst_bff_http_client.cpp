// The backend HTTP client against the fixture backend and a few hand-made peers: headers, status rules, and each
// kind of failure with its effect on the chosen base address.

#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "support/loopback_listener.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include "services/bff_errors.h"
#include "services/bff_http_client.h"
#include "services/user_facing_error.h"

#include <QTcpServer>
#include <QTest>

#include <poll.h>

using namespace std::chrono_literals;

namespace {

// A loopback listener whose accept queue is full: new connections are never completed.
class UnansweredListener
{
public:
    UnansweredListener()
    {
        const LoopbackListener listener = listenOnLoopback(0);
        m_listener = listener.socket;
        m_port = listener.port;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        for (int &filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        // The queue is full once a connection waits in it.
        pollfd queued{m_listener, POLLIN, 0};
        ::poll(&queued, 1, 10000);
    }
    ~UnansweredListener()
    {
        for (int filler : m_fillers) {
            ::close(filler);
        }
        ::close(m_listener);
    }
    quint16 port() const
    {
        return m_port;
    }

private:
    int m_listener = -1;
    int m_fillers[3] = {-1, -1, -1};
    quint16 m_port = 0;
};

BffFailureKind kindOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BffHttpFailure &failure) {
        return failure.kind();
    } catch (...) {
    }
    qFatal("not an HTTP-client failure");
}

const BffHttpFailure &failureOf(const std::exception_ptr &error, std::optional<BffHttpFailure> &holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const BffHttpFailure &failure) {
        holder.emplace(failure);
    }
    return *holder;
}

} // namespace

class TestBffHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void headersAndToken();
    void noTokenNoAuthorization();
    void clientErrorsAreAnswers();
    void serverErrorFailsAndResetsTheBaseAddress();
    void delayedAnswerWithinBound();
    void failureKinds_data();
    void failureKinds();
    void connectionTimeout();
    void sendTimeout();

private:
    void resolveToBackend();
    Json lastRequest() const
    {
        return m_backend.requests().back();
    }

    FixtureBackendProcess m_backend;
    BffTestStores m_stores;
};

void TestBffHttpClient::initTestCase()
{
    QVERIFY(m_backend.start());
}

void TestBffHttpClient::init()
{
    m_backend.reset();
    m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
    // Each test sets the bounds it is about; none carries over into the next.
    bffTimeouts() = BffTimeouts{};
}

void TestBffHttpClient::resolveToBackend()
{
    QVERIFY(outcomeOf(BffService::ensureBaseUrlResolved()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
}

void TestBffHttpClient::headersAndToken()
{
    outcomeOf(BffCredentials::saveToken(QStringLiteral("\"tok123\""), std::nullopt));
    const BffHttpClient client(m_backend.baseUrl());
    const TaskOutcome<BffAnswer> answer =
        outcomeOf(client.post(QStringLiteral("/v3/client/coupon/check"), Json{{"code", "SAVE10"}, {"plan_id", "2"}}));
    QVERIFY(answer.value);
    const Json request = lastRequest();
    QCOMPARE(request.at("authorization").get<QString>(), QStringLiteral("Bearer tok123"));
    QCOMPARE(request.at("content_type").get<QString>(), QStringLiteral("application/json"));
    QCOMPARE(request.at("accept").get<QString>(), QStringLiteral("application/json"));
    QVERIFY(Json::parse(request.at("body").get<std::string>()) == (Json{{"code", "SAVE10"}, {"plan_id", "2"}}));
    // The fixture does not know this token: a 401 answer with an error body, handed back as an answer.
    QCOMPARE(answer.value->status, 401);
    QVERIFY(answer.value->data.at("error").is_object());

    const TaskOutcome<BffAnswer> yaml =
        outcomeOf(client.get(QStringLiteral("/v3/status/check"), BffRequestOptions::plainTextAccepting("text/yaml")));
    QCOMPARE(lastRequest().at("accept").get<QString>(), QStringLiteral("text/yaml"));
    QVERIFY(yaml.value->data.is_string());
}

void TestBffHttpClient::noTokenNoAuthorization()
{
    const BffHttpClient client(m_backend.baseUrl());
    QVERIFY(outcomeOf(client.get(QStringLiteral("/v3/status/check"))).value);
    QCOMPARE(lastRequest().at("authorization").get<QString>(), QString());
}

void TestBffHttpClient::clientErrorsAreAnswers()
{
    resolveToBackend();
    m_backend.addFault(Json{{"path", "/v3/client/plan/fetch_v2"}, {"status", 404}});
    const BffHttpClient client(m_backend.baseUrl());
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/client/plan/fetch_v2")));
    QVERIFY(answer.value);
    QCOMPARE(answer.value->status, 404);
    QVERIFY(answer.value->isEmpty());
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
}

void TestBffHttpClient::serverErrorFailsAndResetsTheBaseAddress()
{
    resolveToBackend();
    const std::shared_ptr<BffService> before = BffService::instance();
    m_backend.addFault(Json{{"path", "/v3/client/plan/fetch_v2"},
                            {"status", 502},
                            {"body", Json{{"error", Json{{"message", "网关错误"}}}}}});
    const BffHttpClient client(m_backend.baseUrl());
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/client/plan/fetch_v2?x=secret")));
    QVERIFY(answer.error);
    std::optional<BffHttpFailure> holder;
    const BffHttpFailure &failure = failureOf(answer.error, holder);
    QCOMPARE(failure.kind(), BffFailureKind::badResponse);
    QCOMPARE(failure.status(), 502);
    QVERIFY(failure.answer()->data.at("error").at("message") == Json("网关错误"));
    QVERIFY(failure.textForm().contains(QStringLiteral("status code of 502")));
    QVERIFY(!failure.textForm().contains(QStringLiteral("secret")));
    QCOMPARE(userFacingErrorMessage(answer.error), UserFacingTexts::serverBusy);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), QString());
    QVERIFY(BffService::instance() != before);
}

void TestBffHttpClient::delayedAnswerWithinBound()
{
    m_backend.addFault(Json{{"path", "/v3/status/check"}, {"delay_ms", 400}});
    const BffHttpClient client(m_backend.baseUrl());
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/status/check")));
    QVERIFY(answer.value);
    QCOMPARE(answer.value->status, 200);
}

void TestBffHttpClient::failureKinds_data()
{
    QTest::addColumn<QString>("target"); // "backend" with a fault, or "dead"
    QTest::addColumn<Json>("fault");
    QTest::addColumn<int>("kind");
    QTest::newRow("connection refused") << QStringLiteral("dead") << Json() << int(BffFailureKind::connectionError);
    QTest::newRow("no answer") << QStringLiteral("backend") << Json{{"hang", true}}
                               << int(BffFailureKind::receiveTimeout);
    QTest::newRow("dropped connection") << QStringLiteral("backend") << Json{{"drop", true}}
                                        << int(BffFailureKind::connectionError);
}

void TestBffHttpClient::failureKinds()
{
    QFETCH(QString, target);
    QFETCH(Json, fault);
    QFETCH(int, kind);
    resolveToBackend();
    bffTimeouts().clientReceive = 800ms;
    QString base = m_backend.baseUrl();
    if (target == QStringLiteral("dead")) {
        base = QStringLiteral("http://127.0.0.1:%1").arg(test_ports::freeLoopbackPort());
    } else {
        fault["path"] = "/v3/client/me";
        m_backend.addFault(fault);
    }
    const BffHttpClient client(base);
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/client/me")));
    QVERIFY(answer.error);
    QCOMPARE(int(kindOf(answer.error)), kind);
    QCOMPARE(userFacingErrorMessage(answer.error), UserFacingTexts::network);
    // A failure that points at an unreachable backend throws the base address away.
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), QString());
}

void TestBffHttpClient::connectionTimeout()
{
    UnansweredListener listener;
    bffTimeouts().clientConnect = 600ms;
    const BffHttpClient client(QStringLiteral("http://127.0.0.1:%1").arg(listener.port()));
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/client/me")));
    QVERIFY(answer.error);
    QCOMPARE(kindOf(answer.error), BffFailureKind::connectionTimeout);
    QCOMPARE(userFacingErrorMessage(answer.error), UserFacingTexts::network);
}

void TestBffHttpClient::sendTimeout()
{
    // A peer that accepts and never reads: a large body stalls once the socket buffers are full.
    QTcpServer silentPeer;
    QVERIFY(silentPeer.listen(QHostAddress::LocalHost, 0));
    bffTimeouts().clientSend = 600ms;
    bffTimeouts().clientConnect = 5000ms;
    const BffHttpClient client(QStringLiteral("http://127.0.0.1:%1").arg(silentPeer.serverPort()));
    const Json body{{"blob", std::string(64 * 1024 * 1024, 'x')}};
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.post(QStringLiteral("/v3/client/user/update"), body));
    QVERIFY(answer.error);
    QCOMPARE(kindOf(answer.error), BffFailureKind::sendTimeout);
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_http_client, TestBffHttpClient)
#include "tst_bff_http_client.moc"
