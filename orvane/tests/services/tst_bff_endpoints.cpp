// The account and commerce endpoints against the fixture backend: answers, records, exact error texts, and the
// recognition of unauthorized answers.

#include "bff_test_support.h"
#include "fixture_backend_process.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"

#include "services/bff_errors.h"
#include "services/bff_status.h"
#include "services/user_facing_error.h"

#include <QTest>

namespace {

// The message of a plain error, or the text form of anything else.
QString messageOf(const std::exception_ptr &error)
{
    // Rethrowing is how the exception's type gets tested: a BffError gives its own message, and
    // anything else falls through the empty catch to errorTextForm.
    try {
        std::rethrow_exception(error);
    } catch (const BffError &plain) {
        return plain.message();
    } catch (...) {
    }
    return errorTextForm(error);
}

} // namespace

// One fixture backend process serves the whole case, and init resets it and the client state
// before every test; most checks compare exact error texts, status markers and user-facing
// messages.
class TestBffEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void signInAndAccount();
    void signInRefused();
    void signInAnswerShapes();
    void unauthorizedByStatus_data();
    void unauthorizedByStatus();
    void unauthorizedBodyFirst();
    void registration_data();
    void registration();
    void registrationStoresTokenAndAuthData();
    void emailCodeAndPasswordReset();
    void passwordChange();
    void configurationYaml();
    void configurationJsonWrapped();
    void configurationAnswerShapes_data();
    void configurationAnswerShapes();
    void chatwootConfiguration();
    void plans();
    void ordersAndPayment();
    void couponCodeInOrder_data();
    void couponCodeInOrder();
    void orderWithoutPaymentUrl();
    void cancellation();
    void coupons();
    void serverErrorResetsTheBaseAddress();

private:
    void signIn(const QString &email = FixtureBackendProcess::demoEmail);
    // Gives the latest recorded request to that path, or an empty Json when none was sent.
    Json lastRequestTo(const QString &path) const;

    // Started once in initTestCase. It records each request it gets and takes faults that override
    // its answer for a path.
    FixtureBackendProcess m_backend;
    BffTestStores m_stores;
    std::shared_ptr<BffService> m_service;
};

void TestBffEndpoints::initTestCase()
{
    // A failure here stops the whole case, since no test could reach the backend.
    QVERIFY(m_backend.start());
}

void TestBffEndpoints::init()
{
    m_backend.reset();
    // The endpoint list points at this fixture's address, and m_service is taken only after the
    // reset, so it matches the fresh state.
    m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
    m_service = BffService::instance();
}

void TestBffEndpoints::signIn(const QString &email)
{
    const TaskOutcome<BffLoginResult> login = outcomeOf(m_service->login(email, FixtureBackendProcess::demoPassword));
    // QVERIFY2 prints the error text on failure, but inside this helper it only returns from
    // signIn, and the calling test goes on.
    QVERIFY2(login.value, qPrintable(errorTextForm(login.error)));
}

Json TestBffEndpoints::lastRequestTo(const QString &path) const
{
    // The loop keeps overwriting, so the last matching request wins.
    Json found;
    for (const Json &request : m_backend.requests()) {
        if (request.at("path").get<QString>() == path) {
            found = request;
        }
    }
    return found;
}

void TestBffEndpoints::signInAndAccount()
{
    signIn();
    QVERIFY(*outcomeOf(m_service->isLoggedIn()).value);
    QVERIFY(m_stores.secrets->contains(BffKeys::token));
    // Sign-in stores the token in the protected store and the expiry in the preferences.
    QVERIFY(m_stores.preferences->text(BffKeys::expiresAt));

    const TaskOutcome<BffMeResponse> me = outcomeOf(m_service->fetchMe());
    QVERIFY2(me.value, qPrintable(errorTextForm(me.error)));
    QCOMPARE(me.value->email, FixtureBackendProcess::demoEmail);
    QVERIFY(me.value->subscription);
    QCOMPARE(me.value->subscription->planId, QStringLiteral("2"));
    QVERIFY(!me.value->subscription->isExpired());
    // fetchMe fills the process-wide account cache with the same answer.
    QCOMPARE(BffService::cachedMe(), me.value);
    QVERIFY(lastRequestTo(QStringLiteral("/v3/client/me"))
                .at("authorization")
                .get<QString>()
                .startsWith(QStringLiteral("Bearer ")));

    // Clearing the token also empties the account cache.
    outcomeOf(m_service->clearToken());
    QVERIFY(!BffService::cachedMe());
}

void TestBffEndpoints::signInRefused()
{
    const TaskOutcome<BffLoginResult> wrong =
        outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("wrong")));
    // The error keeps the server's own message, userFacingErrorMessage maps it to a fixed text,
    // and a wrong password does not count as an expired session.
    QCOMPARE(messageOf(wrong.error), QStringLiteral("Invalid email or password"));
    QCOMPARE(userFacingErrorMessage(wrong.error), QStringLiteral("邮箱或密码错误"));
    QVERIFY(!isBffUnauthorizedError(wrong.error));

    // An empty email and password give a different user-facing text and leave the client signed
    // out.
    const TaskOutcome<BffLoginResult> missing = outcomeOf(m_service->login(QString(), QString()));
    QCOMPARE(userFacingErrorMessage(missing.error), QStringLiteral("请填写邮箱和密码"));
    QVERIFY(!*outcomeOf(m_service->isLoggedIn()).value);
}

void TestBffEndpoints::signInAnswerShapes()
{
    const QString path = QStringLiteral("/v3/client/auth/login");
    // Each fault with "times" 1 covers a single request, so every login below meets its own fault.
    // A JSON array where an object is expected gives the format error.
    m_backend.addFault(Json{{"path", path.toStdString()}, {"body", "[1, 2]"}, {"times", 1}});
    QCOMPARE(messageOf(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("x"))).error),
             QStringLiteral("登录服务返回格式异常，请检查网络或稍后重试"));

    // An object without a token field.
    m_backend.addFault(Json{{"path", path.toStdString()}, {"body", "{\"user\": {}}"}, {"times", 1}});
    QCOMPARE(messageOf(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("x"))).error),
             QStringLiteral("No token in response"));

    // Status 200 with no body at all.
    m_backend.addFault(Json{{"path", path.toStdString()}, {"status", 200}, {"times", 1}});
    QCOMPARE(messageOf(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("x"))).error),
             QStringLiteral("Empty response"));

    // A quoted token without expiry: stored without quotes, the stored expiry untouched.
    m_stores.preferences->setText(BffKeys::expiresAt, QStringLiteral("42"));
    m_backend.addFault(Json{{"path", path.toStdString()}, {"body", R"({"token": "\"quoted\""})"}, {"times", 1}});
    QVERIFY(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("x"))).value);
    QCOMPARE(*outcomeOf(m_service->getToken()).value, std::optional<QString>(QStringLiteral("quoted")));
    QCOMPARE(m_stores.preferences->text(BffKeys::expiresAt), std::optional<QString>(QStringLiteral("42")));

    // A numeric token is refused, not turned into text, unlike the numeric trade number in
    // orderWithoutPaymentUrl.
    m_backend.addFault(Json{{"path", path.toStdString()}, {"body", R"({"token": 5})"}, {"times", 1}});
    QVERIFY(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("x"))).error);
}

void TestBffEndpoints::unauthorizedByStatus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("unauthorized");
    const QString errorObject = QStringLiteral(R"({"error": {"message": "令牌无效"}})");
    const QString htmlPage = QStringLiteral("<html><body><h1>401 Authorization Required</h1></body></html>");
    const QString jsonArray = QStringLiteral(R"([{"error": "forbidden"}])");
    // Each of the seven cases runs for both the account path and the plan path, giving 14 rows.
    for (const QString &path : {QStringLiteral("/v3/client/me"), QStringLiteral("/v3/client/plan/fetch_v2")}) {
        const QByteArray name = path.toUtf8();
        // Only 401 and 403 count as unauthorized; 404 with the same body does not.
        QTest::newRow(name + " 401 error object") << path << 401 << errorObject << true;
        QTest::newRow(name + " 403 error object") << path << 403 << errorObject << true;
        QTest::newRow(name + " 404 error object") << path << 404 << errorObject << false;
        QTest::newRow(name + " 401 HTML page") << path << 401 << htmlPage << true;
        QTest::newRow(name + " 403 JSON array") << path << 403 << jsonArray << true;
        // A body that is just a JSON string.
        QTest::newRow(name + " 403 JSON text") << path << 403 << QStringLiteral(R"("denied")") << true;
        QTest::newRow(name + " 404 HTML page") << path << 404 << htmlPage << false;
    }
}

void TestBffEndpoints::unauthorizedByStatus()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, unauthorized);
    // The status-first requests give the marker whatever the body is, before its shape is looked at.
    m_backend.addFault(Json{{"path", path.toStdString()}, {"status", status}, {"body", body.toStdString()}});
    // The path decides which request is sent: fetchMe for the account path, fetchPlans otherwise.
    const std::exception_ptr error = path.endsWith(QStringLiteral("/me")) ? outcomeOf(m_service->fetchMe()).error
                                                                          : outcomeOf(m_service->fetchPlans()).error;
    QVERIFY(error);
    // For status 403 on the account path with base address B, the expected message is
    // BFF_REQUEST_FAIL|403|B/v3/client/me.
    const QString expected = QStringLiteral("BFF_REQUEST_FAIL|%1|%2%3").arg(status).arg(m_backend.baseUrl(), path);
    QCOMPARE(messageOf(error), expected);
    // The status code is read back out of the error.
    QCOMPARE(bffStatusCodeFromError(error), std::optional<int>(status));
    QCOMPARE(isBffUnauthorizedError(error), unauthorized);
    // The user-facing text follows the unauthorized flag: session expired for 401 and 403, generic
    // for 404.
    QCOMPARE(userFacingErrorMessage(error), unauthorized ? UserFacingTexts::sessionExpired : UserFacingTexts::generic);
}

void TestBffEndpoints::unauthorizedBodyFirst()
{
    // No token at all: the fixture answers 401 with an error body; the account request still gives the marker.
    const TaskOutcome<BffMeResponse> me = outcomeOf(m_service->fetchMe());
    QVERIFY(isBffUnauthorizedError(me.error));

    // A body-first request answered 401 with the server's message carries no status.
    outcomeOf(m_service->saveToken(QStringLiteral("unknown-token"), std::nullopt));
    const TaskOutcome<QList<BffOrder>> orders = outcomeOf(m_service->fetchOrders());
    QCOMPARE(messageOf(orders.error), QStringLiteral("Unauthorized"));
    // Without the marker, this error does not count as an expired session, even though the status
    // was 401.
    QVERIFY(!isBffUnauthorizedError(orders.error));

    // Without an error body the marker is used, and recognised.
    m_backend.addFault(Json{{"path", "/v3/client/order/fetch"}, {"status", 403}});
    const TaskOutcome<QList<BffOrder>> forbidden = outcomeOf(m_service->fetchOrders());
    QVERIFY(isBffUnauthorizedError(forbidden.error));
    QCOMPARE(userFacingErrorMessage(forbidden.error), UserFacingTexts::sessionExpired);

    // Without a stored token nothing is sent.
    outcomeOf(m_service->clearToken());
    m_backend.clearRequests();
    QCOMPARE(messageOf(outcomeOf(m_service->fetchOrders()).error), QStringLiteral("未登录，请先登录"));
    // The configuration request has its own not-signed-in wording, unlike orders and support.
    QCOMPARE(messageOf(outcomeOf(m_service->fetchKelvoConfig()).error), QStringLiteral("未登录，请先调用 login"));
    QCOMPARE(messageOf(outcomeOf(m_service->fetchChatwootConfig()).error), QStringLiteral("未登录，请先登录"));
    QVERIFY(m_backend.requests().empty());
}

void TestBffEndpoints::registration_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("failure"); // empty: success
    // msg is used when message is absent, and message wins when both are present. With neither, a
    // fixed fallback is used. A body without status counts as success, and an error object gives
    // its code.
    QTest::newRow("status fail with msg")
        << QStringLiteral(R"({"status": "fail", "msg": "验证码错误"})") << QStringLiteral("验证码错误");
    QTest::newRow("message before msg") << QStringLiteral(R"({"status": "fail", "message": "A", "msg": "B"})")
                                        << QStringLiteral("A");
    QTest::newRow("no message") << QStringLiteral(R"({"status": false})") << QStringLiteral("注册失败");
    QTest::newRow("success without data") << QStringLiteral(R"({"status": "success"})") << QString();
    QTest::newRow("no status") << QStringLiteral(R"({"data": {"token": "t"}})") << QString();
    QTest::newRow("error") << QStringLiteral(R"({"error": {"code": "BAD_REQUEST"}})") << QStringLiteral("BAD_REQUEST");
}

void TestBffEndpoints::registration()
{
    QFETCH(QString, answer);
    QFETCH(QString, failure);
    m_backend.addFault(Json{{"path", "/v3/client/auth/register"}, {"body", answer.toStdString()}});
    const TaskOutcome<void> outcome =
        outcomeOf(m_service->registerAccount(QStringLiteral("new@example.com"), QStringLiteral("pw")));
    if (failure.isEmpty()) {
        QVERIFY2(outcome.value, qPrintable(errorTextForm(outcome.error)));
    } else {
        QCOMPARE(messageOf(outcome.error), failure);
    }
    // Every row, the successes too, leaves the client signed out, even the one whose data holds
    // token t.
    QVERIFY(!*outcomeOf(m_service->isLoggedIn()).value);
}

void TestBffEndpoints::registrationStoresTokenAndAuthData()
{
    // A real fixture registration, with no fault, signs in.
    QVERIFY(outcomeOf(m_service->registerAccount(QStringLiteral("new@example.com"), QStringLiteral("pw"))).value);
    QVERIFY(*outcomeOf(m_service->isLoggedIn()).value);
    // QTRY_VERIFY waits, as the auth data may be written after registerAccount has completed.
    QTRY_VERIFY(m_stores.secrets->contains(BffKeys::authData));
    const std::optional<QString> authData = *outcomeOf(m_stores.secrets->read(BffKeys::authData)).value;
    QVERIFY(Json::parse(authData->toStdString()).is_object());
    QVERIFY(outcomeOf(m_service->fetchMe()).value);

    // Registering the same email a second time is refused with its own user-facing text.
    const TaskOutcome<void> again =
        outcomeOf(m_service->registerAccount(QStringLiteral("new@example.com"), QStringLiteral("pw")));
    QCOMPARE(userFacingErrorMessage(again.error), QStringLiteral("该邮箱已被注册"));
}

void TestBffEndpoints::emailCodeAndPasswordReset()
{
    m_backend.addFault(Json{{"path", "/v3/client/auth/sendEmailCode"},
                            {"status", 400},
                            {"body", R"({"error": {"code": "BAD_REQUEST"}})"},
                            {"times", 1}});
    const TaskOutcome<void> badRequest = outcomeOf(m_service->sendEmailCode(FixtureBackendProcess::demoEmail));
    // An error code in the body becomes the message, and the user-facing text is mapped from it.
    QCOMPARE(messageOf(badRequest.error), QStringLiteral("BAD_REQUEST"));
    QCOMPARE(userFacingErrorMessage(badRequest.error), QStringLiteral("请求参数有误"));

    m_backend.addFault(Json{{"path", "/v3/client/auth/sendEmailCode"}, {"status", 400}, {"times", 1}});
    const TaskOutcome<void> bare = outcomeOf(m_service->sendEmailCode(FixtureBackendProcess::demoEmail));
    // A 400 with no body falls back to the status marker.
    QVERIFY(messageOf(bare.error).startsWith(QStringLiteral("BFF_REQUEST_FAIL|400|")));

    QVERIFY(outcomeOf(m_service->sendEmailCode(FixtureBackendProcess::demoEmail)).value);
    // The fixture's control endpoint returns the code it last sent; %40 is the percent-encoded @
    // of the email.
    const QString code = m_backend.control("GET", QStringLiteral("/__fixture/email-code?email=demo%40example.com"))
                             .at("code")
                             .get<QString>();
    const TaskOutcome<void> wrongCode = outcomeOf(
        m_service->resetPassword(FixtureBackendProcess::demoEmail, QStringLiteral("000000"), QStringLiteral("n1")));
    QCOMPARE(userFacingErrorMessage(wrongCode.error), QStringLiteral("邮箱验证码有误"));
    QVERIFY(outcomeOf(m_service->resetPassword(FixtureBackendProcess::demoEmail, code, QStringLiteral("n1"))).value);
    QVERIFY(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("n1"))).value);
}

void TestBffEndpoints::passwordChange()
{
    signIn();
    const TaskOutcome<void> wrongCurrent =
        outcomeOf(m_service->updatePassword(QStringLiteral("n2"), QStringLiteral("not-it"), QStringLiteral("n2")));
    QCOMPARE(userFacingErrorMessage(wrongCurrent.error), QStringLiteral("旧密码有误"));
    QVERIFY(outcomeOf(m_service->updatePassword(QStringLiteral("n2"), FixtureBackendProcess::demoPassword,
                                                QStringLiteral("n2")))
                .value);
    const Json body =
        Json::parse(lastRequestTo(QStringLiteral("/v3/client/user/update")).at("body").get<std::string>());
    // The body must match exactly, with no extra keys.
    QVERIFY(body == (Json{{"old_password", FixtureBackendProcess::demoPassword.toStdString()},
                          {"password", "n2"},
                          {"recommit_password", "n2"}}));
    QVERIFY(outcomeOf(m_service->login(FixtureBackendProcess::demoEmail, QStringLiteral("n2"))).value);
}

void TestBffEndpoints::configurationYaml()
{
    signIn();
    const TaskOutcome<QString> config = outcomeOf(m_service->fetchKelvoConfig());
    QVERIFY2(config.value, qPrintable(errorTextForm(config.error)));
    // YAML is returned as sent, and the request asks for text/yaml.
    QVERIFY(config.value->startsWith(QStringLiteral("mixed-port:")));
    QVERIFY(config.value->contains(QStringLiteral("name: Velmora")));
    QCOMPARE(lastRequestTo(QStringLiteral("/v3/client/subscription/config")).at("accept").get<QString>(),
             QStringLiteral("text/yaml"));
}

void TestBffEndpoints::configurationJsonWrapped()
{
    signIn();
    const QString yaml = *outcomeOf(m_service->fetchKelvoConfig()).value;
    // In JSON mode the fixture wraps the same configuration, and the client unwraps it to the
    // identical YAML.
    m_backend.applySettings(Json{{"config_format", "json"}});
    QCOMPARE(*outcomeOf(m_service->fetchKelvoConfig()).value, yaml);
}

void TestBffEndpoints::configurationAnswerShapes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");  // expected text, unless failure is set
    QTest::addColumn<QString>("failure"); // expected message of the failure
    // Leading whitespace is kept as it was. An object with a text content field is unwrapped, even
    // after leading spaces. An object without content is returned as raw text. Non-text content,
    // an empty body and a 403 fail.
    QTest::newRow("YAML with leading space")
        << 200 << QStringLiteral("  \nmode: rule\n") << QStringLiteral("  \nmode: rule\n") << QString();
    QTest::newRow("wrapped content") << 200 << QStringLiteral(R"(  {"content": "mode: global"})")
                                     << QStringLiteral("mode: global") << QString();
    QTest::newRow("wrapped without content")
        << 200 << QStringLiteral(R"({"other": 1})") << QStringLiteral(R"({"other": 1})") << QString();
    QTest::newRow("content not text") << 200 << QStringLiteral(R"({"content": 5})") << QString()
                                      << QStringLiteral("Unexpected type of \"content\" in the answer");
    QTest::newRow("empty") << 200 << QString() << QString() << QStringLiteral("Empty config response");
    QTest::newRow("refused") << 403 << QStringLiteral("mode: rule") << QString()
                             << QStringLiteral("BFF_REQUEST_FAIL|403|");
}

void TestBffEndpoints::configurationAnswerShapes()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, result);
    QFETCH(QString, failure);
    signIn();
    // Every row is sent as text/yaml, so unwrapping JSON depends on the body, not on the content
    // type.
    m_backend.addFault(Json{{"path", "/v3/client/subscription/config"},
                            {"status", status},
                            {"body", body.toStdString()},
                            {"content_type", "text/yaml"}});
    const TaskOutcome<QString> config = outcomeOf(m_service->fetchKelvoConfig());
    if (failure.isEmpty()) {
        QVERIFY2(config.value, qPrintable(errorTextForm(config.error)));
        QCOMPARE(*config.value, result);
    } else {
        QVERIFY(config.error);
        // startsWith because the marker goes on with the request address.
        QVERIFY2(messageOf(config.error).startsWith(failure), qPrintable(messageOf(config.error)));
    }
}

void TestBffEndpoints::chatwootConfiguration()
{
    signIn();
    const TaskOutcome<BffChatwootConfig> config = outcomeOf(m_service->fetchChatwootConfig());
    QVERIFY2(config.value, qPrintable(errorTextForm(config.error)));
    // The support address is built from the fixture's own base address.
    QCOMPARE(config.value->baseUrl, m_backend.baseUrl() + QStringLiteral("/chatwoot"));
    QCOMPARE(config.value->websiteToken, QStringLiteral("fixture-website-token"));
    QCOMPARE(config.value->locale, QStringLiteral("zh_CN"));

    // Both paths fail: the second failure, wrapped once more.
    m_backend.addFault(Json{
        {"path", "/v3/client/support/chatwoot"}, {"status", 400}, {"body", R"({"error": {"message": "客服未开通"}})"}});
    const TaskOutcome<BffChatwootConfig> failed = outcomeOf(m_service->fetchChatwootConfig());
    // errorTextForm shows the double wrapping as two Exception: prefixes, and the user gets only
    // the generic text.
    QCOMPARE(errorTextForm(failed.error), QStringLiteral("Exception: Exception: 客服未开通"));
    QCOMPARE(userFacingErrorMessage(failed.error), UserFacingTexts::generic);
}

void TestBffEndpoints::plans()
{
    const TaskOutcome<BffPlansResponse> response = outcomeOf(m_service->fetchPlans());
    QVERIFY2(response.value, qPrintable(errorTextForm(response.error)));
    QCOMPARE(response.value->plans.size(), 3);
    const BffPlan &flagship = response.value->plans.at(2);
    QCOMPARE(flagship.id, QStringLiteral("3"));
    QCOMPARE(flagship.prices, (QMap<QString, qint64>{{QStringLiteral("year"), 39800}}));
    // Traffic is 1024^4 = 1099511627776 bytes.
    QCOMPARE(flagship.trafficBytes, 1024LL * 1024 * 1024 * 1024);
    QCOMPARE(response.value->plans.at(1).sort, 1);

    // Plans are a status-first request, so a 400 gives the marker and not the server's message.
    m_backend.addFault(
        Json{{"path", "/v3/client/plan/fetch_v2"}, {"status", 400}, {"body", R"({"error": {"message": "暂停销售"}})"}});
    QVERIFY(messageOf(outcomeOf(m_service->fetchPlans()).error).startsWith(QStringLiteral("BFF_REQUEST_FAIL|400|")));
}

void TestBffEndpoints::ordersAndPayment()
{
    signIn();
    // The demo account starts with no orders.
    QVERIFY(outcomeOf(m_service->fetchOrders()).value->isEmpty());

    const TaskOutcome<QString> url =
        outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("year"), QStringLiteral("2")));
    QVERIFY2(url.value, qPrintable(errorTextForm(url.error)));
    QVERIFY(url.value->startsWith(m_backend.baseUrl() + QStringLiteral("/pay/")));
    QVERIFY(url.value->endsWith(QStringLiteral("?method=10")));

    const QList<BffOrder> orders = *outcomeOf(m_service->fetchOrders()).value;
    QCOMPARE(orders.size(), 1);
    const BffOrder &order = orders.first();
    QCOMPARE(order.status, 0);
    QCOMPARE(order.period, QStringLiteral("year_price"));
    // The total for plan 2 by year with no coupon: 25800.
    QCOMPARE(order.totalAmountFen, 25800);
    QCOMPARE(order.planName, QStringLiteral("标准版"));
    QVERIFY(order.createdAt.is_number_integer());

    const TaskOutcome<QString> checkout = outcomeOf(m_service->checkoutOrder(QStringLiteral("11"), order.tradeNo));
    // Checkout builds the payment address from the new method 11 and the order's trade number.
    QCOMPARE(*checkout.value, m_backend.baseUrl() + QStringLiteral("/pay/%1?method=11").arg(order.tradeNo));

    // Paying moves the plan's expiry forward, which the payment poll watches for.
    const qint64 before =
        parseBffDecimalInteger(*outcomeOf(m_service->fetchMe()).value->subscription->expiresAt).value();
    m_backend.markPaid(order.tradeNo);
    const BffMeResponse after = *outcomeOf(m_service->fetchMe()).value;
    QVERIFY(parseBffDecimalInteger(*after.subscription->expiresAt).value() > before);
    // Status goes from 0 to 2 after payment; cancellation below gives 1.
    QCOMPARE(outcomeOf(m_service->fetchOrders()).value->first().status, 2);

    // Entries that are not objects are skipped: [1, {...}] gives one order.
    m_backend.addFault(Json{{"path", "/v3/client/order/fetch"}, {"body", R"({"orders": [1, {"trade_no": "x"}]})"}});
    QCOMPARE(outcomeOf(m_service->fetchOrders()).value->size(), 1);
    m_backend.clearFaults();
    m_backend.addFault(Json{{"path", "/v3/client/order/fetch"}, {"status", 200}});
    // An empty 200 answer gives an empty list, not an error.
    QVERIFY(outcomeOf(m_service->fetchOrders()).value->isEmpty());
}

void TestBffEndpoints::couponCodeInOrder_data()
{
    QTest::addColumn<std::optional<QString>>("coupon");
    QTest::addColumn<QString>("sent"); // empty: no "coupon_code" key
    QTest::addColumn<qint64>("total");
    QTest::newRow("none") << std::optional<QString>() << QString() << qint64(25800);
    // A coupon of only spaces is not sent at all.
    QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << QString() << qint64(25800);
    // A padded code is trimmed before sending, and the total drops by SAVE10's 1000: 25800 - 1000
    // = 24800.
    QTest::newRow("padded") << std::optional<QString>(QStringLiteral("  SAVE10 ")) << QStringLiteral("SAVE10")
                            << qint64(24800);
}

void TestBffEndpoints::couponCodeInOrder()
{
    QFETCH(std::optional<QString>, coupon);
    QFETCH(QString, sent);
    QFETCH(qint64, total);
    signIn();
    QVERIFY(outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("year"), QStringLiteral("2"), coupon))
                .value);
    const Json body = Json::parse(lastRequestTo(QStringLiteral("/v3/client/order/save")).at("body").get<std::string>());
    QCOMPARE(body.contains("coupon_code"), !sent.isEmpty());
    if (!sent.isEmpty()) {
        QCOMPARE(body.at("coupon_code").get<QString>(), sent);
    }
    // plan_id stays the first key of the body, also when coupon_code is added.
    QCOMPARE(body.begin().key(), std::string("plan_id"));
    QCOMPARE(outcomeOf(m_service->fetchOrders()).value->first().totalAmountFen, total);
}

void TestBffEndpoints::orderWithoutPaymentUrl()
{
    signIn();
    // This fixture setting makes order creation answer without a payment address.
    m_backend.applySettings(Json{{"create_order_payment_url", false}});
    const TaskOutcome<QString> created =
        outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("month"), QStringLiteral("1")));
    QVERIFY(created.error);
    std::optional<QString> tradeNo;
    try {
        // Rethrowing tests the type and reads the trade number the exception carries.
        std::rethrow_exception(created.error);
    } catch (const OrderCreatedNoUrlException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("订单已创建，请前往购买记录继续支付"));
        tradeNo = exception.tradeNo();
    } catch (...) {
        QFAIL("not OrderCreatedNoUrlException");
    }
    QVERIFY(tradeNo && !tradeNo->isEmpty());
    QCOMPARE(userFacingErrorMessage(created.error), UserFacingTexts::generic);
    // The trade number is enough to check out the order later.
    QVERIFY(outcomeOf(m_service->checkoutOrder(QStringLiteral("10"), *tradeNo)).value->contains(*tradeNo));

    // The backend's own message and a numeric trade number.
    m_backend.addFault(Json{{"path", "/v3/client/order/save"},
                            {"body", R"({"order_created": true, "trade_no": 123, "data": "", "message": "稍后支付"})"},
                            {"times", 1}});
    const TaskOutcome<QString> ownMessage =
        outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("month"), QStringLiteral("1")));
    try {
        std::rethrow_exception(ownMessage.error);
    } catch (const OrderCreatedNoUrlException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("稍后支付"));
        // The numeric trade number 123 comes back as the text "123".
        QCOMPARE(exception.tradeNo(), std::optional<QString>(QStringLiteral("123")));
    } catch (...) {
        QFAIL("not OrderCreatedNoUrlException");
    }

    // order_created as the string "true" does not count as created, so a plain error follows.
    m_backend.addFault(Json{{"path", "/v3/client/order/save"}, {"body", R"({"order_created": "true"})"}, {"times", 1}});
    QCOMPARE(
        messageOf(outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("month"), QStringLiteral("1")))
                      .error),
        QStringLiteral("No payment URL in response"));
}

void TestBffEndpoints::cancellation()
{
    signIn();
    outcomeOf(m_service->createOrder(QStringLiteral("10"), QStringLiteral("year"), QStringLiteral("2")));
    const QString tradeNo = outcomeOf(m_service->fetchOrders()).value->first().tradeNo;
    QVERIFY(outcomeOf(m_service->cancelOrder(tradeNo)).value);
    // Cancelling a pending order sets status 1; a second cancel is refused with the same text for
    // the user, and that refusal is not an expired session.
    QCOMPARE(outcomeOf(m_service->fetchOrders()).value->first().status, 1);

    const TaskOutcome<void> refused = outcomeOf(m_service->cancelOrder(tradeNo));
    QCOMPARE(messageOf(refused.error), QStringLiteral("只能取消待支付订单"));
    QCOMPARE(userFacingErrorMessage(refused.error), QStringLiteral("只能取消待支付订单"));
    QVERIFY(!isBffUnauthorizedError(refused.error));

    // An empty 200 answer counts as success, even for an unknown trade number.
    m_backend.addFault(Json{{"path", "/v3/client/order/cancel"}, {"status", 200}, {"times", 1}});
    QVERIFY(outcomeOf(m_service->cancelOrder(QStringLiteral("whatever"))).value);
}

void TestBffEndpoints::coupons()
{
    signIn();
    const TaskOutcome<BffCoupon> coupon =
        outcomeOf(m_service->checkCoupon(QStringLiteral("SAVE10"), QStringLiteral("2")));
    // SAVE10 is valid for plan 2 and worth 1000.
    QCOMPARE(*coupon.value, (BffCoupon{QStringLiteral("SAVE10"), QStringLiteral("立减10元"), 1000}));
    QCOMPARE(
        userFacingErrorMessage(outcomeOf(m_service->checkCoupon(QStringLiteral("NOPE"), QStringLiteral("2"))).error),
        QStringLiteral("优惠券无效"));
    // STANDARD20 exists but does not apply to plan 1.
    QCOMPARE(messageOf(outcomeOf(m_service->checkCoupon(QStringLiteral("STANDARD20"), QStringLiteral("1"))).error),
             QStringLiteral("该优惠券不适用于此套餐"));
    // An answer without the expected coupon fields gives the format error.
    m_backend.addFault(Json{{"path", "/v3/client/coupon/check"}, {"body", R"({"coupon": "SAVE10"})"}});
    QCOMPARE(messageOf(outcomeOf(m_service->checkCoupon(QStringLiteral("SAVE10"), QStringLiteral("2"))).error),
             QStringLiteral("优惠券返回格式错误"));
}

void TestBffEndpoints::serverErrorResetsTheBaseAddress()
{
    QVERIFY(outcomeOf(m_service->fetchPlans()).value);
    // The first request resolves the base address to the fixture's.
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    m_backend.addFault(Json{{"path", "/v3/client/plan/fetch_v2"}, {"status", 500}, {"times", 1}});
    const TaskOutcome<BffPlansResponse> failed = outcomeOf(m_service->fetchPlans());
    QVERIFY(failed.error);
    QCOMPARE(userFacingErrorMessage(failed.error), UserFacingTexts::serverBusy);
    // A 500 shows the server-busy text and clears the resolved address.
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), QString());
    // The next request resolves again and goes through.
    m_backend.clearRequests();
    QVERIFY(outcomeOf(m_service->fetchPlans()).value);
    QCOMPARE(BffBaseUrlResolver::resolvedBaseUrl(), m_backend.baseUrl());
    // Resolution runs again first: the first recorded request after the clear is /config.json,
    // before the plans request.
    QCOMPARE(m_backend.requests().front().at("path").get<QString>(), QStringLiteral("/config.json"));
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_endpoints, TestBffEndpoints)
#include "tst_bff_endpoints.moc"
