// The core link's messages, parameter records and reply records.

#include "models/core_link.h"
#include "models/core_params.h"
#include "models/core_replies.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

// The core's list of method names (a header without dependencies).
#include "methods.h"

#include <QTest>

// Qt Test runs each private slot as a test function; a slot named X_data supplies rows that QFETCH
// reads in X, which runs once per row.
class CoreLinkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void methodTable();
    void actionWriting();
    void resultReading_data();
    void resultReading();
    void resultReadFailures_data();
    void resultReadFailures();
    void toResult_data();
    void toResult();
    void resultRecord();
    void coreEvent();
    void parameterRecords_data();
    void parameterRecords();
    void updateParamsEquality_data();
    void updateParamsEquality();
    void delay();
    void externalProvider_data();
    void externalProvider();
    void externalProviderFailures_data();
    void externalProviderFailures();
    void proxiesData();
};

// Pins the action method enumeration: its size, its first and last wire names and the index of
// setupConfig, so inserting or reordering a value fails here before it changes what is sent to the
// core.
void CoreLinkTest::methodTable()
{
    const QList<ActionMethod> methods = enumValues<ActionMethod>();
    QCOMPARE(methods.size(), 40);
    QCOMPARE(enumWire(methods.first()), "message");
    QCOMPARE(enumWire(methods.last()), "ping");
    QCOMPARE(enumIndex(ActionMethod::setupConfig), 30);
    // Wire-name lookup is case-sensitive: the same name with a capital first letter gives nullopt
    // rather than a match.
    QCOMPARE(enumFromWire<ActionMethod>(u"initKelvo"), ActionMethod::initKelvo);
    QCOMPARE(enumFromWire<ActionMethod>(u"InitKelvo"), std::nullopt);
    // The names the application sends are the ones the core knows, written apart in each program.
    QStringList coreNames;
    // The core's names are std::string_view, so the QString is built from data() and size() and
    // does not rely on a terminating null. Comparing the two whole lists checks order as well as
    // membership, so each enum index must match the core's table one for one.
    for (std::string_view name : tamsk::link::linkMethods)
        coreNames << QString::fromLatin1(name.data(), qsizetype(name.size()));
    QStringList ourNames;
    for (ActionMethod method : methods)
        ourNames << enumWire(method);
    QCOMPARE(ourNames, coreNames);
}

void CoreLinkTest::actionWriting()
{
    // The data field carries the parameters as JSON text rather than a nested object, which is why
    // its quotes appear escaped inside the expected string; keys come out as method, data, id.
    const SetupParams params{.selectedMap = {{"g", "a"}}, .testUrl = "u"};
    const Action action{.method = ActionMethod::setupConfig, .data = params.toJson().dump(), .id = "17"};
    QCOMPARE(dumped(action.toJson()),
             R"({"method":"setupConfig","data":"{\"selected-map\":{\"g\":\"a\"},\"test-url\":\"u\"}","id":"17"})");
    // A null data is written as JSON null rather than being dropped.
    QCOMPARE(dumped(Action{.method = ActionMethod::getIsInit, .data = nullptr, .id = "1"}.toJson()),
             R"({"method":"getIsInit","data":null,"id":"1"})");
}

// Each row pairs a reply text with the record it must read as. An absent code, a null code and 0
// all read as the default success, and -1 reads as error; the 0.0 row shows that a real equal to 0
// is accepted.
void CoreLinkTest::resultReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ActionResult>("expected");
    QTest::newRow("no code") << QByteArray(R"({"method":"initKelvo","data":true,"id":"1"})")
                             << ActionResult{.method = ActionMethod::initKelvo, .data = true, .id = "1"};
    QTest::newRow("null code") << QByteArray(R"({"method":"getConfig","data":"x","id":"2","code":null})")
                               << ActionResult{.method = ActionMethod::getConfig, .data = "x", .id = "2"};
    QTest::newRow("error code") << QByteArray(R"({"method":"getConfig","data":"bad","id":"3","code":-1})")
                                << ActionResult{.method = ActionMethod::getConfig,
                                                .data = "bad",
                                                .id = "3",
                                                .code = ResultType::error};
    QTest::newRow("success code as real") << QByteArray(R"({"method":"forceGc","id":"4","code":0.0})")
                                          << ActionResult{.method = ActionMethod::forceGc, .id = "4"};
    // Events arrive with method message, an empty id and an object in data, which is kept as raw
    // JSON.
    QTest::newRow("event") << QByteArray(R"({"method":"message","id":"","data":{"type":"crash","data":"gone"}})")
                           << ActionResult{.method = ActionMethod::message,
                                           .data = {{"type", "crash"}, {"data", "gone"}},
                                           .id = ""};
    // With only a method present, id and data take their defaults.
    QTest::newRow("no id, no data") << QByteArray(R"({"method":"shutdown"})")
                                    << ActionResult{.method = ActionMethod::shutdown};
}

// Besides matching the expected value, the record is written, dumped to text and read back, which
// must give the same record; toJson therefore has to produce every field in a form fromJson
// accepts.
void CoreLinkTest::resultReading()
{
    QFETCH(QByteArray, json);
    QFETCH(ActionResult, expected);
    const ActionResult read = ActionResult::fromJson(parse(json));
    QCOMPARE(read, expected);
    QCOMPARE(ActionResult::fromJson(Json::parse(read.toJson().dump())), read);
}

// Each row must raise a read error; a non-empty message also fixes its text. The text "0" fails
// the same way as 1, so a code must be a JSON number.
void CoreLinkTest::resultReadFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("code 1") << QByteArray(R"({"method":"getConfig","code":1})")
                            << "`1` is not one of the supported values: 0, -1";
    QTest::newRow("code as text") << QByteArray(R"({"method":"getConfig","code":"0"})")
                                  << "`0` is not one of the supported values: 0, -1";
    QTest::newRow("unknown method") << QByteArray(R"({"method":"reboot","id":"1"})") << "";
    QTest::newRow("method absent") << QByteArray(R"({"id":"1"})") << "";
    QTest::newRow("id as number") << QByteArray(R"({"method":"getConfig","id":1})") << "";
}

void CoreLinkTest::resultReadFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // The check below fails when the read did not throw at all.
    const QString error = readError([&] { ActionResult::fromJson(parse(json)); });
    QVERIFY(error != "<no error>");
    if (!message.isEmpty())
        QCOMPARE(error, message);
}

// Success passes data through unchanged, null included. Error turns data into the message text:
// null becomes "null", a string is used as it is, and an object is printed as {a: 1}, with
// unquoted keys and a space after the colon.
void CoreLinkTest::toResult_data()
{
    QTest::addColumn<ActionResult>("result");
    QTest::addColumn<Result<Json>>("expected");
    QTest::newRow("success with data") << ActionResult{.method = ActionMethod::getConfig, .data = {{"a", 1}}}
                                       << Result<Json>::success(Json{{"a", 1}});
    QTest::newRow("success with null") << ActionResult{.method = ActionMethod::forceGc}
                                       << Result<Json>::success(nullptr);
    QTest::newRow("error with null") << ActionResult{.method = ActionMethod::getConfig, .code = ResultType::error}
                                     << Result<Json>::error("null");
    QTest::newRow("error with text") << ActionResult{.method = ActionMethod::getConfig,
                                                     .data = "no profile",
                                                     .code = ResultType::error}
                                     << Result<Json>::error("no profile");
    QTest::newRow("error with object") << ActionResult{.method = ActionMethod::getConfig,
                                                       .data = {{"a", 1}},
                                                       .code = ResultType::error}
                                       << Result<Json>::error("{a: 1}");
}

void CoreLinkTest::toResult()
{
    QFETCH(ActionResult, result);
    QFETCH(Result<Json>, expected);
    QCOMPARE(ActionResultExt::toResult(result), expected);
}

// toString prints the type name as List<String> for QList<QString>, shows null data on error and
// an empty message on success. Equal records must hash alike, and records differing only in data
// must compare unequal.
void CoreLinkTest::resultRecord()
{
    QCOMPARE(Result<bool>::success(true).toString(), "Result<bool>(data: true, type: ResultType.success, message: )");
    QCOMPARE(Result<QList<QString>>::error("boom").toString(),
             "Result<List<String>>(data: null, type: ResultType.error, message: boom)");
    QVERIFY(Result<bool>::success(true).isSuccess());
    QVERIFY(!Result<bool>::error("x").isSuccess());
    QCOMPARE(qHash(Result<QString>::success("a")), qHash(Result<QString>::success("a")));
    QVERIFY(Result<QString>::success("a") != Result<QString>::success("b"));
}

// Event data is kept as raw JSON with its capitalised keys untouched, and the record round-trips.
// type is required: an unknown or absent type gives an error listing the five supported names.
void CoreLinkTest::coreEvent()
{
    const CoreEvent event = CoreEvent::fromJson(parse(R"({"type":"log","data":{"LogLevel":"info","Payload":"p"}})"));
    QCOMPARE(event.type, CoreEventType::log);
    QCOMPARE(dumped(event.data), R"({"LogLevel":"info","Payload":"p"})");
    QCOMPARE(CoreEvent::fromJson(event.toJson()), event);
    // With data absent the event still reads, leaving data at its default.
    QCOMPARE(CoreEvent::fromJson(parse(R"({"type":"crash"})")), CoreEvent{.type = CoreEventType::crash});
    QCOMPARE(readError([] { CoreEvent::fromJson(parse(R"({"type":"panic"})")); }),
             "`panic` is not one of the supported values: log, delay, request, loaded, crash");
    QCOMPARE(readError([] { CoreEvent::fromJson(parse(R"({"data":"x"})")); }),
             "A value must be provided. Supported values: log, delay, request, loaded, crash");
}

// Each row writes a parameter record and compares the compact dump, which fixes the kebab-case key
// spellings and their order.
void CoreLinkTest::parameterRecords_data()
{
    QTest::addColumn<Json>("written");
    QTest::addColumn<QString>("expected");
    QTest::newRow("init") << InitParams{.homeDir = "/home/u/core", .version = 10}.toJson()
                          << R"({"home-dir":"/home/u/core","version":10})";
    // Map keys given as b then a are written a then b, so selectedMap is written in key order, not
    // insertion order.
    QTest::newRow("setup") << SetupParams{.selectedMap = {{"b", "2"}, {"a", "1"}}, .testUrl = "t"}.toJson()
                           << R"({"selected-map":{"a":"1","b":"2"},"test-url":"t"})";
    // Every UpdateParams default, the nested tun section included, is spelled out, so changing any
    // default shows up here.
    QTest::newRow("update defaults")
        << UpdateParams{}.toJson()
        << R"({"tun":{"enable":false,"device":"Orvane","auto-route":false,"stack":"mixed","dns-hijack":["any:53"],)"
           R"("route-address":[]},"mixed-port":7890,"allow-lan":false,"find-process-mode":"always","mode":"rule",)"
           R"("log-level":"error","ipv6":false,"tcp-concurrent":true,"external-controller":"","unified-delay":true})";
    // Only the external-controller value is checked: open writes a fixed listening address rather
    // than a word, while the default closed state writes the empty text seen in the row above.
    QTest::newRow("update open controller")
        << Json(UpdateParams{.externalController = ExternalControllerStatus::open}.toJson()["external-controller"])
        << R"("127.0.0.1:9090")";
    QTest::newRow("change proxy") << ChangeProxyParams{.groupName = "g", .proxyName = "p"}.toJson()
                                  << R"({"group-name":"g","proxy-name":"p"})";
    QTest::newRow("geo data") << UpdateGeoDataParams{.geoType = "MMDB", .geoName = "GEOIP.metadb"}.toJson()
                              << R"({"geo-type":"MMDB","geo-name":"GEOIP.metadb"})";
}

void CoreLinkTest::parameterRecords()
{
    QFETCH(Json, written);
    QFETCH(QString, expected);
    QCOMPARE(dumped(written), expected);
}

void CoreLinkTest::updateParamsEquality_data()
{
    QTest::addColumn<UpdateParams>("changed");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << UpdateParams{} << true;
    QTest::newRow("mode only") << UpdateParams{.mode = Mode::global} << false;
    QTest::newRow("tun route address only") << UpdateParams{.tun = {.routeAddress = {"10.0.0.0/8"}}} << false;
    QTest::newRow("tun switched by nested copy")
        << UpdateParams{}.copyWith([](UpdateParams &p) { p.tun.enable = true; }) << false;
}

void CoreLinkTest::updateParamsEquality()
{
    QFETCH(UpdateParams, changed);
    QFETCH(bool, equal);
    QCOMPARE(UpdateParams{} == changed, equal);
    // Every row must also survive a toJson and fromJson round trip unchanged.
    QCOMPARE(UpdateParams::fromJson(changed.toJson()), changed);
}

// value is read by truncation, so 120.6 becomes 120; -1 is written as an ordinary number; an
// absent value reads as nullopt; a missing url makes the read throw.
void CoreLinkTest::delay()
{
    QCOMPARE(Delay::fromJson(parse(R"({"name":"a","url":"u","value":120.6})")),
             (Delay{.name = "a", .url = "u", .value = 120}));
    const Delay failed{.name = "a", .url = "u", .value = -1};
    QCOMPARE(dumped(failed.toJson()), R"({"name":"a","url":"u","value":-1})");
    QCOMPARE(Delay::fromJson(parse(R"({"name":"a","url":"u"})")).value, std::nullopt);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Delay::fromJson(parse(R"({"name":"a","value":1})")));
}

// subscription-info may be absent or null, and both give nullopt. Inside it only the core's
// capitalised keys are read: reals truncate (1.9 to 1), null reads as 0, and lowercase keys are
// ignored, so the last row gives an all-default record rather than a total of 5.
void CoreLinkTest::externalProvider_data()
{
    QTest::addColumn<QByteArray>("subscriptionInfo");
    QTest::addColumn<std::optional<SubscriptionInfo>>("expected");
    QTest::newRow("absent") << QByteArray() << std::optional<SubscriptionInfo>();
    QTest::newRow("null") << QByteArray("null") << std::optional<SubscriptionInfo>();
    QTest::newRow("total only") << QByteArray(R"({"Total":1073741824})")
                                << std::optional(SubscriptionInfo{.total = 1073741824});
    QTest::newRow("all, reals truncated, nulls as 0")
        << QByteArray(R"({"Upload":1.9,"Download":2,"Total":3,"Expire":null})")
        << std::optional(SubscriptionInfo{.upload = 1, .download = 2, .total = 3});
    QTest::newRow("own keys are not the core's") << QByteArray(R"({"total":5})") << std::optional(SubscriptionInfo{});
}

void CoreLinkTest::externalProvider()
{
    QFETCH(QByteArray, subscriptionInfo);
    QFETCH(std::optional<SubscriptionInfo>, expected);
    Json json = parse(R"({"name":"p","type":"Proxy","path":"providers/p.yaml","count":4,)"
                      R"("vehicle-type":"HTTP","update-at":"2024-05-06T07:08:09.123456789+02:00"})");
    // The key is added only for rows that supply text, so the absent row tests a missing key,
    // distinct from the null row.
    if (!subscriptionInfo.isEmpty())
        json["subscription-info"] = parse(subscriptionInfo);
    const ExternalProvider provider = ExternalProvider::fromJson(json);
    QCOMPARE(provider.subscriptionInfo, expected);
    // The +02:00 offset is folded into UTC as the same instant, so 07:08:09 local becomes 05:08:09
    // UTC, and the nanosecond fraction is cut to 123 ms.
    QCOMPARE(provider.updateAt, QDateTime(QDate(2024, 5, 6), QTime(5, 8, 9, 123), Qt::UTC));
    QCOMPARE(provider.count, 4);

    const Json written = provider.toJson();
    // The time is written back in UTC with a Z suffix and exactly three fraction digits.
    QCOMPARE(dumped(written["update-at"]), R"("2024-05-06T05:08:09.123Z")");
    // A nullopt subscription is written as JSON null whether the input was absent or null.
    QCOMPARE(dumped(written["subscription-info"]), expected ? dumped(expected->toJson()) : "null");
}

// count and update-at are required; subscription-info must be an object when present, and each
// figure inside it must be a number.
void CoreLinkTest::externalProviderFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("count absent") << QByteArray(R"({"name":"p","type":"Rule","vehicle-type":"File",)"
                                                R"("update-at":"2024-05-06T07:08:09Z"})");
    QTest::newRow("update-at absent") << QByteArray(R"({"name":"p","type":"Rule","count":1,"vehicle-type":"File"})");
    QTest::newRow("subscription info as text")
        << QByteArray(R"({"name":"p","type":"Rule","count":1,"vehicle-type":"File",)"
                      R"("update-at":"2024-05-06T07:08:09Z","subscription-info":"none"})");
    QTest::newRow("subscription figure as text")
        << QByteArray(R"({"name":"p","type":"Rule","count":1,"vehicle-type":"File",)"
                      R"("update-at":"2024-05-06T07:08:09Z","subscription-info":{"Total":"5"}})");
}

void CoreLinkTest::externalProviderFailures()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, ExternalProvider::fromJson(parse(json)));
}

void CoreLinkTest::proxiesData()
{
    // all keeps its given order (b before a), entries of proxies are stored as raw JSON, and the
    // record round-trips. A non-text element in all, or an absent proxies key, throws.
    const ProxiesData data = ProxiesData::fromJson(
        parse(R"({"proxies":{"GLOBAL":{"type":"Selector","all":["b","a"]},"b":{"type":"Direct"}},"all":["b","a"]})"));
    QCOMPARE(data.all, (QList<QString>{"b", "a"}));
    QCOMPARE(dumped(data.proxies.value("GLOBAL")), R"({"type":"Selector","all":["b","a"]})");
    QCOMPARE(ProxiesData::fromJson(data.toJson()), data);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, ProxiesData::fromJson(parse(R"({"proxies":{},"all":[1]})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, ProxiesData::fromJson(parse(R"({"all":[]})")));
}

ORVANE_QTEST_APPLESS_MAIN(tst_core_link, CoreLinkTest)
#include "tst_core_link.moc"
