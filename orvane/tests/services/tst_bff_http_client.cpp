// The backend HTTP client against the fixture backend and a few hand-made peers: headers, status rules, each kind
// of failure with its effect on the chosen base address, the bound on an answer and on redirects.

#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "support/loopback_listener.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include "services/bff_errors.h"
#include "services/bff_http_client.h"
#include "services/http_exchange.h"
#include "services/user_facing_error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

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

// The longest pause of the event loop while it lives, seen by a timer that asks to run every 10 ms.
class LoopStallMeter
{
public:
    LoopStallMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, std::chrono::milliseconds(m_sinceLast.restart())); });
        m_sinceLast.start();
        m_timer.start();
    }
    std::chrono::milliseconds longest() const
    {
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    std::chrono::milliseconds m_longest{0};
};

// The kernel's count of this process's resident memory, in KiB: "VmRSS" now or "VmHWM" at its peak.
qint64 residentKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak of resident memory at the present size.
bool resetResidentPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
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
    void anAnswerPastTheBoundIsAFormatError_data();
    void anAnswerPastTheBoundIsAFormatError();
    void redirects_data();
    void redirects();
    void aDrippingOrCutAnswerEndsTheExchange_data();
    void aDrippingOrCutAnswerEndsTheExchange();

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
    // A peer that accepts and never reads: a large body stalls once the socket buffers are full. Only the send
    // bound can end it: the others lie beyond anything a loaded machine makes of the test.
    QTcpServer silentPeer;
    QVERIFY(silentPeer.listen(QHostAddress::LocalHost, 0));
    bffTimeouts().clientSend = 600ms;
    bffTimeouts().clientConnect = 5min;
    bffTimeouts().clientReceive = 5min;
    bffTimeouts().clientTotal = 10min;
    const BffHttpClient client(QStringLiteral("http://127.0.0.1:%1").arg(silentPeer.serverPort()));
    const Json body{{"blob", std::string(64 * 1024 * 1024, 'x')}};
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.post(QStringLiteral("/v3/client/user/update"), body));
    QVERIFY(answer.error);
    QCOMPARE(kindOf(answer.error), BffFailureKind::sendTimeout);
}

void TestBffHttpClient::anAnswerPastTheBoundIsAFormatError_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("read");
    QTest::newRow("within the bound") << bffAnswerBodyBound - 1024 << true;
    QTest::newRow("50 MB") << qint64(50'000'000) << false;
}

// A sign-in answered with more than any endpoint sends: the sign-in's format error, without the answer held in
// memory and without the window's event loop held up.
void TestBffHttpClient::anAnswerPastTheBoundIsAFormatError()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, read);
    resolveToBackend();
    m_backend.addFault(Json{{"path", "/v3/client/auth/login"}, {"body_bytes", bytes}});
    QVERIFY(resetResidentPeak());
    const qint64 residentBefore = residentKiB("VmRSS");
    std::optional<LoopStallMeter> stalls;
    stalls.emplace();
    const TaskOutcome<BffLoginResult> signedIn =
        outcomeOf(BffService::instance()->login(FixtureBackendProcess::demoEmail, FixtureBackendProcess::demoPassword));
    const std::chrono::milliseconds longestStall = stalls->longest();
    stalls.reset();
    const qint64 growthKiB = residentKiB("VmHWM") - residentBefore;
    QVERIFY(signedIn.error);
    // An answer that was read holds no token; one past the bound is not read at all.
    QCOMPARE(userFacingErrorMessage(signedIn.error),
             read ? UserFacingTexts::generic : QStringLiteral("登录服务返回格式异常，请检查网络或稍后重试"));
    if (read)
        return;
    // Reading the whole answer held the loop for seconds; a busy machine alone can pause it for a few hundred ms.
    QVERIFY2(longestStall < 500ms, qPrintable(QStringLiteral("%1 ms").arg(longestStall.count())));
    QVERIFY2(growthKiB < 32 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(growthKiB)));

    // Any other endpoint: the answer-format error.
    m_backend.addFault(Json{{"path", "/v3/client/me"}, {"body_bytes", bytes}});
    const BffHttpClient client(m_backend.baseUrl());
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.get(QStringLiteral("/v3/client/me")));
    QVERIFY(answer.error);
    QCOMPARE(errorTextForm(answer.error), QStringLiteral("Exception: ") + bffUnexpectedAnswerFormat);
}

void TestBffHttpClient::redirects_data()
{
    QTest::addColumn<int>("redirects");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closing");
    QTest::newRow("ten") << 10 << 302 << false;
    QTest::newRow("eleven") << 11 << 302 << false;
    // A server that closes its connection after each answer, as an HTTP/1.0 server does.
    QTest::newRow("ten, closing") << 10 << 302 << true;
    QTest::newRow("ten 307 of a sign-in, closing") << 10 << 307 << true;
    QTest::newRow("eleven 307 of a sign-in, closing") << 11 << 307 << true;
}

// Up to ten redirects lead to the answer, each hop asked once (a 307 repeats the sign-in's POST and its body); one
// more fails with the network text. The hops answer a few milliseconds late, as a remote server does: a client that
// sends a request again over a connection the server closes meanwhile shows it.
void TestBffHttpClient::redirects()
{
    QFETCH(int, redirects);
    QFETCH(int, status);
    QFETCH(bool, closing);
    const auto hop = [](int index) { return "/hop/" + std::to_string(index); };
    const std::string end = status == 307 ? "/v3/client/auth/login" : "/v3/client/me";
    for (int index = 0; index < redirects; ++index) {
        const std::string next = index + 1 < redirects ? hop(index + 1) : end;
        m_backend.addFault(
            Json{{"path", hop(index)}, {"location", next}, {"status", status}, {"close", closing}, {"delay_ms", 5}});
    }
    const BffHttpClient client(m_backend.baseUrl());
    const Json credentials{{"email", FixtureBackendProcess::demoEmail.toStdString()},
                           {"password", FixtureBackendProcess::demoPassword.toStdString()}};
    const TaskOutcome<BffAnswer> answer =
        outcomeOf(status == 307 ? client.post(QString::fromStdString(hop(0)), credentials)
                                : client.get(QString::fromStdString(hop(0))));
    QStringList asked;
    for (const Json &request : m_backend.requests()) {
        asked.append(QString::fromStdString(request.value("method", "") + " " + request.value("path", "")));
        if (status == 307)
            QVERIFY(Json::parse(request.value("body", "null")) == credentials);
    }
    const QString method = status == 307 ? QStringLiteral("POST ") : QStringLiteral("GET ");
    QStringList expected;
    for (int index = 0; index <= std::min(redirects - 1, maxHttpRedirects); ++index)
        expected.append(method + QString::fromStdString(hop(index)));
    if (redirects <= maxHttpRedirects) {
        expected.append(method + QString::fromStdString(end));
        QVERIFY2(answer.value, qPrintable(answer.errorText()));
        // The sign-in's token, or the account's own answer to a request without token.
        if (status == 307)
            QVERIFY(answer.value->data.contains("token"));
        else
            QCOMPARE(answer.value->status, 401);
    } else {
        QVERIFY(answer.error);
        QCOMPARE(userFacingErrorMessage(answer.error), UserFacingTexts::network);
    }
    QCOMPARE(asked, expected);
}

void TestBffHttpClient::aDrippingOrCutAnswerEndsTheExchange_data()
{
    QTest::addColumn<Json>("shape");
    QTest::addColumn<BffFailureKind>("kind");
    // One byte every 100 ms: a byte comes well within the time-out between parts, the whole takes about 40 s.
    QTest::newRow("dripping") << Json{{"drip_ms", 100}} << BffFailureKind::receiveTimeout;
    QTest::newRow("dripping, then cut") << Json{{"drip_ms", 10}, {"cut_after_bytes", 30}}
                                        << BffFailureKind::connectionError;
    QTest::newRow("cut") << Json{{"cut_after_bytes", 60}} << BffFailureKind::connectionError;
}

// A sign-in answer that a server drips ends once the whole exchange's bound has passed, as a time-out, however
// regularly its bytes come; one cut off ends as a failed connection.
void TestBffHttpClient::aDrippingOrCutAnswerEndsTheExchange()
{
    QFETCH(Json, shape);
    QFETCH(BffFailureKind, kind);
    bffTimeouts().clientTotal = 5s;
    Json fault = shape;
    fault["path"] = "/v3/client/auth/login";
    m_backend.addFault(fault);
    const BffHttpClient client(m_backend.baseUrl());
    const Json credentials{{"email", FixtureBackendProcess::demoEmail.toStdString()},
                           {"password", FixtureBackendProcess::demoPassword.toStdString()}};
    QElapsedTimer clock;
    clock.start();
    const TaskOutcome<BffAnswer> answer = outcomeOf(client.post(QStringLiteral("/v3/client/auth/login"), credentials));
    qInfo("ended after %lld ms", clock.elapsed());
    QVERIFY(answer.error);
    QCOMPARE(kindOf(answer.error), kind);
    QCOMPARE(userFacingErrorMessage(answer.error), UserFacingTexts::network);
    // Well before the drip would have ended.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_http_client, TestBffHttpClient)
#include "tst_bff_http_client.moc"
