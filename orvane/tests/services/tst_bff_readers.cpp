// The backend's value readers, answer records, seed-file format, host registry and status recognition.

#include "config/bff_endpoints.h"
#include "config/bff_hosts.h"
#include "services/bff_chatwoot_config.h"
#include "services/bff_endpoint_provider.h"
#include "services/bff_errors.h"
#include "services/bff_expiry.h"
#include "services/bff_json_readers.h"
#include "services/bff_me_response.h"
#include "services/bff_order.h"
#include "services/bff_order_check_result.h"
#include "services/bff_plan.h"
#include "services/bff_status.h"
#include "support/test_registry.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

Json parsed(const char *text)
{
    return Json::parse(text);
}

} // namespace

class TestBffReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toInt_data();
    void toInt();
    void toNullableInt_data();
    void toNullableInt();
    void amountToFen_data();
    void amountToFen();
    void expiresAt_data();
    void expiresAt();
    void answerErrorText_data();
    void answerErrorText();
    void meResponse();
    void subscriptionExpiry();
    void sameRelevantData();
    void plans();
    void orders();
    void chatwootConfig();
    void chatwootConfigWrongTypes_data();
    void chatwootConfigWrongTypes();
    void orderCheckResult();
    void endpointSeed_data();
    void endpointSeed();
    void hostRegistry();
    void endpointsOverride();
    void statusCodeFromError();
};

void TestBffReaders::toInt_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("null") << Json() << qint64(0);
    QTest::newRow("integer") << Json(42) << qint64(42);
    QTest::newRow("fraction truncated") << Json(12.9) << qint64(12);
    QTest::newRow("negative fraction toward zero") << Json(-12.9) << qint64(-12);
    QTest::newRow("decimal text") << Json("17") << qint64(17);
    QTest::newRow("text with spaces") << Json(" 7 ") << qint64(7);
    QTest::newRow("text fraction") << Json("19.5") << qint64(0);
    QTest::newRow("text exponent") << Json("1e400") << qint64(0);
    QTest::newRow("text beyond 64 bits") << Json("99999999999999999999") << qint64(0);
    QTest::newRow("boolean") << Json(true) << qint64(0);
    QTest::newRow("NaN") << Json(std::nan("")) << qint64(0);
    QTest::newRow("infinity saturates") << Json(std::numeric_limits<double>::infinity()) << kMax;
    QTest::newRow("huge negative saturates") << Json(-1e300) << kMin;
    QTest::newRow("unsigned beyond 64 bits") << Json(std::numeric_limits<quint64>::max()) << kMax;
    QTest::newRow("beyond 64 bits") << Json(1e300) << kMax;
}

void TestBffReaders::toInt()
{
    QFETCH(Json, value);
    QFETCH(qint64, expected);
    QCOMPARE(bffToInt(value), expected);
}

void TestBffReaders::toNullableInt_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("null") << Json() << std::optional<qint64>();
    QTest::newRow("blank text") << Json("   ") << std::optional<qint64>();
    QTest::newRow("empty text") << Json("") << std::optional<qint64>();
    QTest::newRow("padded text") << Json(" 7 ") << std::optional<qint64>(7);
    QTest::newRow("signed text") << Json("+5") << std::optional<qint64>(5);
    QTest::newRow("fraction") << Json(99.9) << std::optional<qint64>(99);
    QTest::newRow("not a number") << Json("abc") << std::optional<qint64>();
    QTest::newRow("NaN") << Json(std::nan("")) << std::optional<qint64>(0);
}

void TestBffReaders::toNullableInt()
{
    QFETCH(Json, value);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(bffToNullableInt(value), expected);
}

void TestBffReaders::amountToFen_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << Json(1999) << qint64(1999);
    QTest::newRow("number truncated") << Json(19.9) << qint64(19);
    QTest::newRow("text rounded half up") << Json("19.5") << qint64(20);
    QTest::newRow("negative text rounded away from zero") << Json("-19.5") << qint64(-20);
    QTest::newRow("text below half") << Json("19.4") << qint64(19);
    QTest::newRow("text NaN") << Json("NaN") << qint64(0);
    QTest::newRow("text overflow") << Json("1e400") << kMax;
    QTest::newRow("text infinity") << Json("-Infinity") << kMin;
    QTest::newRow("hex text") << Json("0x10") << qint64(0);
    QTest::newRow("words") << Json("abc") << qint64(0);
    QTest::newRow("boolean") << Json(true) << qint64(0);
    QTest::newRow("null") << Json() << qint64(0);
}

void TestBffReaders::amountToFen()
{
    QFETCH(Json, value);
    QFETCH(qint64, expected);
    QCOMPARE(bffAmountToFen(value), expected);
}

void TestBffReaders::expiresAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("milliseconds");
    QTest::newRow("seconds up to ten billion")
        << QStringLiteral("10000000000") << std::optional<qint64>(10000000000000);
    QTest::newRow("milliseconds beyond") << QStringLiteral("10000000001") << std::optional<qint64>(10000000001);
    QTest::newRow("negative seconds") << QStringLiteral("-5") << std::optional<qint64>(-5000);
    QTest::newRow("blank") << QStringLiteral("  ") << std::optional<qint64>();
    QTest::newRow("empty") << QString() << std::optional<qint64>();
    QTest::newRow("words") << QStringLiteral("tomorrow") << std::optional<qint64>();
    QTest::newRow("last representable") << QStringLiteral("8640000000000000")
                                        << std::optional<qint64>(8640000000000000);
    QTest::newRow("beyond representable") << QStringLiteral("8640000000000001") << std::optional<qint64>();
    QTest::newRow("seconds overflowing as milliseconds")
        << QStringLiteral("-9223372036854775808") << std::optional<qint64>();
}

void TestBffReaders::expiresAt()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, milliseconds);
    const std::optional<QDateTime> parsedTime = parseBffExpiresAt(text.isNull() ? std::nullopt : std::optional(text));
    QCOMPARE(parsedTime.has_value(), milliseconds.has_value());
    if (parsedTime) {
        QCOMPARE(parsedTime->toMSecsSinceEpoch(), *milliseconds);
        QCOMPARE(parsedTime->timeSpec(), Qt::LocalTime);
    }
    QVERIFY(!parseBffExpiresAt(std::nullopt));
}

void TestBffReaders::answerErrorText_data()
{
    QTest::addColumn<Json>("error");
    QTest::addColumn<QString>("expected");
    QTest::newRow("code only") << Json{{"code", "BAD_REQUEST"}} << QStringLiteral("BAD_REQUEST");
    QTest::newRow("message first") << Json{{"code", "X"}, {"message", "说明"}} << QStringLiteral("说明");
    QTest::newRow("null message") << Json{{"message", nullptr}, {"code", "X"}} << QStringLiteral("X");
    QTest::newRow("empty object") << Json::object() << QString();
    QTest::newRow("text") << Json("坏了") << QStringLiteral("坏了");
    QTest::newRow("number") << Json(7) << QStringLiteral("7");
}

void TestBffReaders::answerErrorText()
{
    QFETCH(Json, error);
    QFETCH(QString, expected);
    QCOMPARE(bffAnswerErrorText(error), expected);
}

void TestBffReaders::meResponse()
{
    const BffMeResponse me = BffMeResponse::fromJson(parsed(R"({
        "id": 1, "nickname": "demo", "created_at": 1700000000, "email": "demo@example.com", "balance": "120",
        "subscription": {"plan_id": 2, "plan_name": "标准版", "expires_at": 1900000000,
                         "traffic_limit_bytes": 1073741824, "traffic_used_bytes": 12.7, "status": "active"}})"));
    QCOMPARE(me.email, QStringLiteral("demo@example.com"));
    QCOMPARE(me.balance, 120);
    QVERIFY(me.subscription);
    QCOMPARE(me.subscription->planId, QStringLiteral("2"));
    QCOMPARE(me.subscription->planName, QStringLiteral("标准版"));
    QCOMPARE(me.subscription->expiresAt, std::optional<QString>(QStringLiteral("1900000000")));
    QCOMPARE(me.subscription->trafficLimitBytes, 1073741824);
    QCOMPARE(me.subscription->trafficUsedBytes, 12);
    QCOMPARE(me.subscription->status, std::optional<QString>(QStringLiteral("active")));

    const BffMeResponse bare = BffMeResponse::fromJson(parsed(R"({"subscription": "none", "email": null})"));
    QCOMPARE(bare.email, QString());
    QCOMPARE(bare.balance, 0);
    QVERIFY(!bare.subscription);
    const BffSubscription empty = BffSubscription::fromJson(Json::object());
    QVERIFY(!empty.expiresAt);
    QVERIFY(!empty.status);
}

void TestBffReaders::subscriptionExpiry()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(!BffSubscription{}.isExpired());
    QVERIFY(!BffSubscription{.expiresAt = QStringLiteral("soon")}.isExpired());
    QVERIFY(BffSubscription{.expiresAt = QString::number(now - 60)}.isExpired());
    QVERIFY(!BffSubscription{.expiresAt = QString::number(now + 3600)}.isExpired());
    QVERIFY(BffSubscription{.expiresAt = QString::number((now - 60) * 1000)}.isExpired());
}

void TestBffReaders::sameRelevantData()
{
    const BffSubscription plan{.planId = QStringLiteral("1"),
                               .planName = QStringLiteral("基础版"),
                               .expiresAt = QStringLiteral("1900000000"),
                               .trafficLimitBytes = 100,
                               .trafficUsedBytes = 10,
                               .status = QStringLiteral("active")};
    const BffMeResponse me{.email = QStringLiteral("a@example.com"), .balance = 5, .subscription = plan};

    BffMeResponse other = me.copyWith([](BffMeResponse &m) {
        m.email = QStringLiteral("b@example.com");
        m.subscription->planId = QStringLiteral("9");
    });
    QVERIFY(me.isSameRelevantData(other));
    QVERIFY(!me.isSameRelevantData(me.copyWith([](BffMeResponse &m) { m.subscription->trafficUsedBytes = 11; })));
    QVERIFY(!me.isSameRelevantData(me.copyWith([](BffMeResponse &m) { m.balance = 6; })));
    QVERIFY(!me.isSameRelevantData(me.copyWith([](BffMeResponse &m) { m.subscription.reset(); })));
    const BffMeResponse none{.email = QStringLiteral("x")};
    QVERIFY(none.isSameRelevantData(BffMeResponse{}));
}

void TestBffReaders::plans()
{
    const BffPlansResponse response = BffPlansResponse::fromJson(parsed(R"({"plans": [
        {"id": 3, "name": "旗舰版", "year_price": "12800", "month_price": "", "quarter_price": 99.9,
         "traffic_limit_bytes": 500, "sort": "3", "description": "ignored"},
        "not a plan",
        {"id": "1", "name": "基础版", "transfer_enable": null, "traffic_limit_bytes": 7},
        {"id": "2", "transfer_enable": 300, "traffic_limit_bytes": 7}]})"));
    QCOMPARE(response.plans.size(), 3);
    const BffPlan &first = response.plans.at(0);
    QCOMPARE(first.id, QStringLiteral("3"));
    QCOMPARE(first.prices.size(), 2);
    QCOMPARE(first.priceForPeriod(QStringLiteral("year")), std::optional<qint64>(12800));
    QCOMPARE(first.priceForPeriod(QStringLiteral("quarter")), std::optional<qint64>(99));
    QVERIFY(!first.priceForPeriod(QStringLiteral("month")));
    QCOMPARE(first.trafficBytes, 500);
    QCOMPARE(first.sort, 3);
    QCOMPARE(response.plans.at(1).trafficBytes, 7);
    QCOMPARE(response.plans.at(2).trafficBytes, 300);
    QCOMPARE(response.plans.at(2).name, QString());

    QVERIFY(BffPlansResponse::fromJson(Json::object()).plans.isEmpty());
    QVERIFY(BffPlansResponse::fromJson(parsed(R"({"plans": {"id": 1}})")).plans.isEmpty());
}

void TestBffReaders::orders()
{
    const BffOrder text = BffOrder::fromJson(parsed(
        R"({"trade_no": 123, "plan_id": "2", "plan_name": "标准版", "period": "year_price", "total_amount": "19.5",
            "status": "0", "created_at": "2024-05-01 10:00:00"})"));
    QCOMPARE(text.tradeNo, QStringLiteral("123"));
    QCOMPARE(text.totalAmountFen, 20);
    QCOMPARE(text.status, 0);
    QVERIFY(text.createdAt == Json("2024-05-01 10:00:00"));
    const BffOrder number =
        BffOrder::fromJson(parsed(R"({"total_amount": 19.9, "status": 2, "created_at": 1700000000})"));
    QCOMPARE(number.totalAmountFen, 19);
    QVERIFY(number.createdAt == Json(1700000000));
    QCOMPARE(number.tradeNo, QString());
    QVERIFY(BffOrder::fromJson(Json::object()).createdAt.is_null());
}

void TestBffReaders::chatwootConfig()
{
    const BffChatwootConfig snake = BffChatwootConfig::fromJson(
        parsed(R"({"base_url": "https://chat.example", "website_token": "t1", "user_name": "demo"})"));
    QCOMPARE(snake.baseUrl, QStringLiteral("https://chat.example"));
    QCOMPARE(snake.websiteToken, QStringLiteral("t1"));
    QCOMPARE(snake.locale, QStringLiteral("zh_CN"));
    const BffChatwootConfig camel =
        BffChatwootConfig::fromJson(parsed(R"({"baseUrl": "https://b", "websiteToken": "t2", "locale": "en"})"));
    QCOMPARE(camel.baseUrl, QStringLiteral("https://b"));
    QCOMPARE(camel.websiteToken, QStringLiteral("t2"));
    QCOMPARE(camel.locale, QStringLiteral("en"));
    const BffChatwootConfig empty = BffChatwootConfig::fromJson(Json::object());
    QCOMPARE(empty.baseUrl, QString());
}

void TestBffReaders::chatwootConfigWrongTypes_data()
{
    QTest::addColumn<Json>("json");
    QTest::newRow("base url number") << parsed(R"({"base_url": 1})");
    QTest::newRow("camel token number") << parsed(R"({"websiteToken": 2})");
    QTest::newRow("locale object") << parsed(R"({"locale": {}})");
    QTest::newRow("user name number") << parsed(R"({"user_name": 3})");
}

void TestBffReaders::chatwootConfigWrongTypes()
{
    QFETCH(Json, json);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, BffChatwootConfig::fromJson(json));
}

void TestBffReaders::orderCheckResult()
{
    QCOMPARE(BffOrderCheckResult::forPrice(1000, 300), (BffOrderCheckResult{1000, 300, 700}));
    QCOMPARE(BffOrderCheckResult::forPrice(1000, 5000).payableFen, 0);
    QCOMPARE(BffOrderCheckResult::forPrice(1000, 0).payableFen, 1000);
    QCOMPARE(BffOrderCheckResult::forPrice(1000, -5).payableFen, 1000);
    QCOMPARE(BffOrderCheckResult::forPrice(kMax, kMin).payableFen, kMax);
}

void TestBffReaders::endpointSeed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected"); // empty: the file yields nothing
    QTest::newRow("slash, number, blank")
        << QByteArray(R"({"active_endpoints": [" https://a.example/ ", 7, "  ", null], "other": 1})")
        << QStringList{QStringLiteral("https://a.example")};
    QTest::newRow("order kept") << QByteArray(R"({"active_endpoints": ["https://b", "https://a"]})")
                                << QStringList{QStringLiteral("https://b"), QStringLiteral("https://a")};
    QTest::newRow("empty list") << QByteArray(R"({"active_endpoints": []})") << QStringList();
    QTest::newRow("not an array") << QByteArray(R"({"active_endpoints": "https://a"})") << QStringList();
    QTest::newRow("top-level array") << QByteArray(R"(["https://a"])") << QStringList();
    QTest::newRow("malformed UTF-8") << QByteArray("{\"active_endpoints\": [\"https://\xff\"]}") << QStringList();
    QTest::newRow("not JSON") << QByteArray("<html>") << QStringList();
}

void TestBffReaders::endpointSeed()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    const std::optional<QStringList> endpoints = parseEndpointSeed(body);
    if (expected.isEmpty()) {
        QVERIFY(!endpoints);
    } else {
        QCOMPARE(endpoints, std::optional<QStringList>(expected));
    }
}

void TestBffReaders::hostRegistry()
{
    QVERIFY(!BffHosts::isBffHost(QString()));
    BffHosts::registerHosts({QStringLiteral("https://API.Registry-Test.example:8443/x"),
                             QStringLiteral("https://api.registry-test.example"), QString(),
                             QStringLiteral("http://[broken"), QStringLiteral("no-scheme-or-host")});
    QVERIFY(BffHosts::isBffHost(QStringLiteral("api.registry-test.example")));
    QCOMPARE(BffHosts::hosts().count(QStringLiteral("api.registry-test.example")), 1);
    QVERIFY(!BffHosts::isBffHost(QStringLiteral("other.example")));
}

void TestBffReaders::endpointsOverride()
{
    QVERIFY(!parseBffEndpointsOverride(QStringLiteral("  ")));
    const std::optional<BffEndpointSet> single = parseBffEndpointsOverride(QStringLiteral("http://127.0.0.1:3999/"));
    QVERIFY(single);
    QCOMPARE(single->baseUrls, QStringList{QStringLiteral("http://127.0.0.1:3999")});
    QCOMPARE(single->seedUrls, QStringList{QStringLiteral("http://127.0.0.1:3999/config.json")});
    QCOMPARE(single->defaultBaseUrl, QStringLiteral("http://127.0.0.1:3999"));

    const std::optional<BffEndpointSet> full = parseBffEndpointsOverride(QString::fromUtf8(
        R"({"base_urls": ["http://127.0.0.1:1/", "http://127.0.0.1:2"], "seed_urls": ["http://127.0.0.1:1/s.json"]})"));
    QVERIFY(full);
    QCOMPARE(full->baseUrls, (QStringList{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:2")}));
    QCOMPARE(full->seedUrls, QStringList{QStringLiteral("http://127.0.0.1:1/s.json")});
    QCOMPARE(full->defaultBaseUrl, QStringLiteral("http://127.0.0.1:1"));
    QVERIFY(!parseBffEndpointsOverride(QStringLiteral("{broken")));

    // The shipped set keeps its shape: eleven base addresses (one plain HTTP on port 3001, then HTTPS), three seeds.
    const BffEndpointSet &shipped = bffShippedEndpoints();
    QCOMPARE(shipped.baseUrls.size(), 11);
    QVERIFY(shipped.baseUrls.first().startsWith(QStringLiteral("http://")));
    QVERIFY(shipped.baseUrls.first().endsWith(QStringLiteral(":3001")));
    for (const QString &address : shipped.baseUrls.mid(1)) {
        QVERIFY(address.startsWith(QStringLiteral("https://")));
        QVERIFY(!address.endsWith(QLatin1Char('/')));
    }
    QCOMPARE(shipped.seedUrls.size(), 3);
    for (const QString &seed : shipped.seedUrls) {
        QVERIFY(seed.startsWith(QStringLiteral("https://")) && seed.endsWith(QStringLiteral("/config.json")));
    }
    QCOMPARE(shipped.defaultBaseUrl, QStringLiteral("http://127.0.0.1:3001"));

    setBffEndpointsOverride(*single);
    QCOMPARE(bffEndpoints(), *single);
    setBffEndpointsOverride(std::nullopt);
}

void TestBffReaders::statusCodeFromError()
{
    const QUrl url(QStringLiteral("http://user:secret@127.0.0.1:3001/v3/client/me?token=abc"));
    const BffError marker401(bffStatusMarker(401, url));
    QCOMPARE(marker401.message(), QStringLiteral("BFF_REQUEST_FAIL|401|http://127.0.0.1:3001/v3/client/me"));
    QCOMPARE(bffStatusCodeFromError(marker401), std::optional<int>(401));
    QVERIFY(isBffUnauthorizedError(std::make_exception_ptr(marker401)));
    QVERIFY(isBffUnauthorizedError(BffError(bffStatusMarker(403, url))));
    QVERIFY(!isBffUnauthorizedError(BffError(bffStatusMarker(404, url))));
    QCOMPARE(bffStatusCodeFromError(BffError(QStringLiteral("BFF_REQUEST_FAIL|4011|x"))), std::nullopt);
    QCOMPARE(bffStatusCodeFromError(BffError(QStringLiteral("x BFF_REQUEST_FAIL|40|y BFF_REQUEST_FAIL|502|z"))),
             std::optional<int>(502));
    QCOMPARE(bffStatusCodeFromError(BffError(QStringLiteral("Unauthorized"))), std::nullopt);

    const BffHttpFailure withAnswer(BffFailureKind::badResponse, "GET", url, BffAnswer{403, {}, nullptr},
                                    QStringLiteral("refused"));
    QCOMPARE(bffStatusCodeFromError(withAnswer), std::optional<int>(403));
    QVERIFY(isBffUnauthorizedError(withAnswer));
    const BffHttpFailure withoutAnswer(BffFailureKind::connectionError, "GET", url, std::nullopt,
                                       QStringLiteral("refused"));
    QCOMPARE(bffStatusCodeFromError(withoutAnswer), std::nullopt);
    // The text form names the type and the address without user info or query.
    QVERIFY(withoutAnswer.textForm().startsWith(QStringLiteral("BffHttpFailure [connection error]")));
    QVERIFY(!withoutAnswer.textForm().contains(QStringLiteral("secret")));
    QVERIFY(!withoutAnswer.textForm().contains(QStringLiteral("token=")));
    QCOMPARE(bffStatusCodeFromError(std::exception_ptr()), std::nullopt);
}

ORVANE_QTEST_GUILESS_MAIN(tst_bff_readers, TestBffReaders)
#include "tst_bff_readers.moc"
