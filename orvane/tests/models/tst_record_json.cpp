// JSON reading and writing of records.

#include "example_records.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

class RecordJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEveryKeyInDeclarationOrderWithNulls();
    void roundTripsAndReadsAbsentOrNullAsDefault_data();
    void roundTripsAndReadsAbsentOrNullAsDefault();
    void readFailures_data();
    void readFailures();
    void integralFieldsTruncateAnyNumber_data();
    void integralFieldsTruncateAnyNumber();
    void idsAbove2Pow53AreExact();
    void enumerationErrorTexts();
    void enumerationWireValues();
    void enumerationFallback_data();
    void enumerationFallback();
    void lenientSection_data();
    void lenientSection();
    void lenientList();
    void requiredNullableAndAnyJsonFields();
    void dateTimeAndDuration_data();
    void dateTimeAndDuration();
    void nlohmannConversions();
};

// Every field is written in declaration order, unset optionals as null and empty maps as {};
// floating-point fields keep a fraction, so scale 2 is written as 2.0.
void RecordJsonTest::writesEveryKeyInDeclarationOrderWithNulls()
{
    QCOMPARE(CorePatch{}.toJson().dump(),
             R"({"mixed-port":7890,"mode":"rule","find-process-mode":"always","external-controller":"",)"
             R"("global-ua":null,"tun":{"enable":false,"device":"Orvane","stack":"mixed","dns-hijack":["any:53"]},)"
             R"("hosts":{}})");
    // Modifiers given as shift then alt are written as alt then shift, so the written order of the
    // set does not follow the order given.
    const Settings settings{
        .bindings = {Binding{.key = 7, .modifiers = {KeyboardModifier::shift, KeyboardModifier::alt}}},
        .scale = 2,
        .password = "secret"};
    // Unset fields keep their defaults: action start, the two default widgets and interval 0.
    QCOMPARE(settings.toJson().dump(),
             R"({"currentProfileId":null,"bindings":[{"action":"start","key":7,"modifiers":["alt","shift"]}],)"
             R"("widgets":["accelerationMode","trafficUsage"],"scale":2.0,"lastUpdate":null,"interval":0,)"
             R"("password":"secret"})");
}

// Absent and null keys both read as the field default, at the top level and inside nested
// sections; unknown keys at either level are skipped.
void RecordJsonTest::roundTripsAndReadsAbsentOrNullAsDefault_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<CorePatch>("expected");
    QTest::newRow("empty object") << QByteArray("{}") << CorePatch{};
    QTest::newRow("all null") << QByteArray(R"({"mixed-port":null,"mode":null,"find-process-mode":null,)"
                                            R"("external-controller":null,"global-ua":null,"tun":null,"hosts":null})")
                              << CorePatch{};
    QTest::newRow("nested keys absent") << QByteArray(R"({"tun":{"device":"utun"}})")
                                        << CorePatch{.tun = {.device = "utun"}};
    QTest::newRow("values") << QByteArray(R"({"mode":"global","global-ua":"ua","external-controller":"127.0.0.1:9090",)"
                                          R"("hosts":{"z":"1","a":"2"},"tun":{"enable":true,"dns-hijack":[]}})")
                            << CorePatch{.mode = Mode::global,
                                         .externalController = ExternalControllerStatus::open,
                                         .globalUa = "ua",
                                         .tun = {.enable = true, .dnsHijack = {}},
                                         .hosts = {{"z", "1"}, {"a", "2"}}};
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"other":[1,2],"tun":{"mtu":9000}})") << CorePatch{};
}

// Each row is read, then written and read again both as a JSON value and through dumped text; all
// three must give the same record.
void RecordJsonTest::roundTripsAndReadsAbsentOrNullAsDefault()
{
    QFETCH(QByteArray, json);
    QFETCH(CorePatch, expected);
    const CorePatch read = CorePatch::fromJson(Json::parse(json.toStdString()));
    QCOMPARE(read, expected);
    QCOMPARE(CorePatch::fromJson(read.toJson()), read);
    QCOMPARE(CorePatch::fromJson(Json::parse(read.toJson().dump())), read);
}

// Each row must throw: wrong scalar types, unknown enumeration text, a lenient section of the
// wrong JSON type, and a document that is not an object, null included.
void RecordJsonTest::readFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("text for integer") << QByteArray(R"({"mixed-port":"7890"})");
    // Both tun.enable and hosts are wrong here; a bad value inside the lenient tun section only
    // resets it, so the throw comes from hosts.
    QTest::newRow("number for boolean") << QByteArray(R"({"tun":{"enable":1},"hosts":1})");
    QTest::newRow("non-text map value") << QByteArray(R"({"hosts":{"a":1}})");
    QTest::newRow("unknown enumeration") << QByteArray(R"({"mode":"Rule"})");
    QTest::newRow("unknown external controller") << QByteArray(R"({"external-controller":"127.0.0.1:9091"})");
    QTest::newRow("lenient section of wrong JSON type") << QByteArray(R"({"tun":[]})");
    QTest::newRow("number for text") << QByteArray(R"({"global-ua":5})");
    QTest::newRow("not an object") << QByteArray(R"([])");
    QTest::newRow("null document") << QByteArray("null");
}

void RecordJsonTest::readFailures()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, CorePatch::fromJson(Json::parse(json.toStdString())));
}

// Integer fields accept any JSON number and truncate toward zero: 7890.9 gives 7890, -2.7 gives
// -2, 1e3 gives 1000, and an unsigned value beyond the signed range saturates at INT64_MAX.
void RecordJsonTest::integralFieldsTruncateAnyNumber_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray("7891") << qint64(7891);
    QTest::newRow("real truncated") << QByteArray("7890.9") << qint64(7890);
    QTest::newRow("negative real toward zero") << QByteArray("-2.7") << qint64(-2);
    QTest::newRow("exponent form") << QByteArray("1e3") << qint64(1000);
    QTest::newRow("large unsigned saturates") << QByteArray("18446744073709551615") << qint64(INT64_MAX);
}

void RecordJsonTest::integralFieldsTruncateAnyNumber()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    // The number is placed as mixed-port in an otherwise empty object, so every other field reads
    // as its default.
    const Json document = {{"mixed-port", Json::parse(json.toStdString())}};
    QCOMPARE(CorePatch::fromJson(document).mixedPort, expected);
}

// Integers must be read without passing through double: 2^53 + 1 has no double form and would come
// back as 2^53, so an exact result shows the integer path. INT64_MAX must also survive a text
// round trip.
void RecordJsonTest::idsAbove2Pow53AreExact()
{
    const qint64 id = 9007199254740993; // 2^53 + 1, not a double
    const Settings read = Settings::fromJson(parse(R"({"currentProfileId": 9007199254740993})"));
    QCOMPARE(read.currentProfileId, std::optional<qint64>(id));
    QCOMPARE(dumped(read.toJson()["currentProfileId"]), "9007199254740993");
    const qint64 largest = INT64_MAX;
    const Settings max = Settings::fromJson(Json::parse(Settings{.currentProfileId = largest}.toJson().dump()));
    QCOMPARE(max.currentProfileId, std::optional<qint64>(largest));
}

// An absent or null required enumeration gives the "must be provided" text, and a wrong value is
// quoted in backticks; inside a set the unknown element is named; a missing required key gives a
// message naming the record and the key.
void RecordJsonTest::enumerationErrorTexts()
{
    QCOMPARE(readError([] { Binding::fromJson(parse("{}")); }),
             "A value must be provided. Supported values: start, view, mode, proxy, tun");
    QCOMPARE(readError([] { Binding::fromJson(parse(R"({"action": null})")); }),
             "A value must be provided. Supported values: start, view, mode, proxy, tun");
    QCOMPARE(readError([] { Binding::fromJson(parse(R"({"action": "Start"})")); }),
             "`Start` is not one of the supported values: start, view, mode, proxy, tun");
    QCOMPARE(readError([] { CorePatch::fromJson(parse(R"({"mode": 2})")); }),
             "`2` is not one of the supported values: rule, global, direct");
    QCOMPARE(readError([] { Binding::fromJson(parse(R"({"action": "view", "modifiers": ["control", "super"]})")); }),
             "`super` is not one of the supported values: alt, capsLock, control, fn, meta, shift");
    QCOMPARE(readError([] { Reply::fromJson(parse(R"({"method": "m", "code": 1})")); }),
             "`1` is not one of the supported values: 0, -1");
    QCOMPARE(readError([] { Reply::fromJson(parse(R"({"code": 0})")); }), "Reply: required key \"method\" is missing");
}

void RecordJsonTest::enumerationWireValues()
{
    // external controller: the empty text is close, the address is open
    QCOMPARE(dumped(CorePatch{}.toJson()["external-controller"]), "\"\"");
    QCOMPARE(CorePatch::fromJson(parse(R"({"external-controller": "127.0.0.1:9090"})")).externalController,
             ExternalControllerStatus::open);
    QCOMPARE(CorePatch::fromJson(parse(R"({"external-controller": ""})")).externalController,
             ExternalControllerStatus::close);
    // Only the two exact texts are recognised; the word close is not the empty text, so it throws.
    QVERIFY_THROWS_EXCEPTION(RecordReadError, CorePatch::fromJson(parse(R"({"external-controller": "close"})")));

    // result codes are numbers
    QCOMPARE(Reply::fromJson(parse(R"({"method": "m", "code": 0})")).code, ResultType::success);
    QCOMPARE(Reply::fromJson(parse(R"({"method": "m", "code": -1})")).code, ResultType::error);
    // An absent code reads as success.
    QCOMPARE(Reply::fromJson(parse(R"({"method": "m"})")).code, ResultType::success);
    QCOMPARE(readError([] { Reply::fromJson(parse(R"({"method": "m", "code": "0"})")); }),
             "`0` is not one of the supported values: 0, -1");
    QCOMPARE(dumped(Reply{.method = "m", .code = ResultType::error}.toJson()["code"]), "-1");

    // capitalised keys are keys like any other
    QCOMPARE(Reply::fromJson(parse(R"({"method": "m", "LogLevel": "warning"})")).logLevel, LogLevel::warning);
}

// find-process-mode falls back to always for any value it cannot read (unknown or differently
// cased text, a number, an object or null) instead of throwing the way mode does.
void RecordJsonTest::enumerationFallback_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<FindProcessMode>("expected");
    QTest::newRow("known") << QByteArray(R"({"find-process-mode":"off"})") << FindProcessMode::off;
    QTest::newRow("unknown text") << QByteArray(R"({"find-process-mode":"strict"})") << FindProcessMode::always;
    QTest::newRow("other case") << QByteArray(R"({"find-process-mode":"Off"})") << FindProcessMode::always;
    QTest::newRow("number") << QByteArray(R"({"find-process-mode":1})") << FindProcessMode::always;
    QTest::newRow("object") << QByteArray(R"({"find-process-mode":{}})") << FindProcessMode::always;
    QTest::newRow("null") << QByteArray(R"({"find-process-mode":null})") << FindProcessMode::always;
}

void RecordJsonTest::enumerationFallback()
{
    QFETCH(QByteArray, json);
    QFETCH(FindProcessMode, expected);
    QCOMPARE(CorePatch::fromJson(Json::parse(json.toStdString())).findProcessMode, expected);
}

// tun is lenient only about its contents: null, or an object with any bad field, reads as the
// whole default section, dropping valid fields too, while a value that is neither an object nor
// null fails the enclosing read.
void RecordJsonTest::lenientSection_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<TunSection>>("expected"); // none: the enclosing read fails
    QTest::newRow("null") << QByteArray(R"({"tun":null})") << std::optional(TunSection{});
    QTest::newRow("good object") << QByteArray(R"({"tun":{"stack":"gvisor"}})")
                                 << std::optional(TunSection{.stack = TunStack::gvisor});
    QTest::newRow("wrong type inside: whole default, not repaired")
        << QByteArray(R"({"tun":{"device":"utun","enable":"yes"}})") << std::optional(TunSection{});
    QTest::newRow("unknown stack inside")
        << QByteArray(R"({"tun":{"device":"utun","stack":"lwip"}})") << std::optional(TunSection{});
    QTest::newRow("non-text list element inside")
        << QByteArray(R"({"tun":{"dns-hijack":["any:53",53]}})") << std::optional(TunSection{});
    QTest::newRow("array") << QByteArray(R"({"tun":[]})") << std::optional<TunSection>();
    QTest::newRow("text") << QByteArray(R"({"tun":"on"})") << std::optional<TunSection>();
    QTest::newRow("boolean") << QByteArray(R"({"tun":true})") << std::optional<TunSection>();
}

void RecordJsonTest::lenientSection()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<TunSection>, expected);
    const Json document = Json::parse(json.toStdString());
    // A present expectation means the section is compared; nullopt means the CorePatch read itself
    // must throw.
    if (expected)
        QCOMPARE(CorePatch::fromJson(document).tun, *expected);
    else
        QVERIFY_THROWS_EXCEPTION(RecordReadError, CorePatch::fromJson(document));
}

void RecordJsonTest::lenientList()
{
    // any bad element gives the whole default list; a value that is not an array fails the read
    const QList<DashboardWidget> defaults = Settings{}.widgets;
    // A list of valid names replaces the defaults outright.
    QCOMPARE(Settings::fromJson(parse(R"({"widgets":["memoryInfo","networkSpeed"]})")).widgets,
             QList<DashboardWidget>({DashboardWidget::memoryInfo, DashboardWidget::networkSpeed}));
    // A null or unknown element discards the valid memoryInfo as well.
    QCOMPARE(Settings::fromJson(parse(R"({"widgets":["memoryInfo",null]})")).widgets, defaults);
    QCOMPARE(Settings::fromJson(parse(R"({"widgets":["memoryInfo","clock"]})")).widgets, defaults);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Settings::fromJson(parse(R"({"widgets":"memoryInfo"})")));
}

void RecordJsonTest::requiredNullableAndAnyJsonFields()
{
    // data holds any JSON as it is and reads as JSON null when absent. id is optional text: null
    // reads as nullopt, the empty text stays distinct from it, and a number throws. A null method
    // fails as a missing required key would.
    const Reply reply = Reply::fromJson(parse(R"({"method":"asyncTestDelay","data":{"x":[1,2.5,null]},"id":null})"));
    QCOMPARE(dumped(reply.data), R"({"x":[1,2.5,null]})");
    QCOMPARE(reply.id, std::nullopt);
    QVERIFY(Reply::fromJson(parse(R"({"method":"m"})")).data.is_null());
    QCOMPARE(dumped(Reply::fromJson(parse(R"({"method":"m","data":"text"})")).data), "\"text\"");
    QCOMPARE(Reply::fromJson(parse(R"({"method":"m","id":""})")).id, std::optional<QString>(""));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Reply::fromJson(parse(R"({"method":"m","id":3})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Reply::fromJson(parse(R"({"method":null})")));

    // sets read duplicates once; lists of records read element by element
    const Binding binding = Binding::fromJson(parse(R"({"action":"start","modifiers":["control","control"]})"));
    // The duplicated control is kept once in the set, and an absent key reads as nullopt.
    QCOMPARE(binding.modifiers, QSet<KeyboardModifier>({KeyboardModifier::control}));
    QCOMPARE(binding.key, std::nullopt);
    // A non-object element in bindings, or a binding without its required action, fails the whole
    // Settings read instead of being replaced by a default as a bad widget is.
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Settings::fromJson(parse(R"({"bindings":[{"action":"start"},1]})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Settings::fromJson(parse(R"({"bindings":[{}]})")));

    // texts travel as UTF-8
    const Reply unicode = Reply::fromJson(parse(R"({"method":"\u65e5\u672c \ud83d\ude00"})"));
    // The escapes, including a surrogate pair for a character outside the Basic Multilingual
    // Plane, must decode to the same QString and survive writing and reparsing.
    QCOMPARE(unicode.method, QString::fromUtf8("日本 😀"));
    QCOMPARE(Reply::fromJson(Json::parse(unicode.toJson().dump())).method, unicode.method);
}

// Columns are the stored text, the expected QDateTime with its time spec, and the text written
// back. A Z or an offset gives UTC, with the offset folded in (09:08:09.5+02:00 becomes
// 07:08:09.500 UTC); no zone reads as local time and is written without a suffix; digits beyond
// milliseconds are cut, not rounded, and the written text always has three fraction digits.
void RecordJsonTest::dateTimeAndDuration_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QString>("written");
    const QDate day(2024, 3, 5);
    QTest::newRow("utc") << "2024-03-05T07:08:09.010Z" << QDateTime(day, QTime(7, 8, 9, 10), Qt::UTC)
                         << "2024-03-05T07:08:09.010Z";
    QTest::newRow("no fraction") << "2024-03-05T07:08:09Z" << QDateTime(day, QTime(7, 8, 9), Qt::UTC)
                                 << "2024-03-05T07:08:09.000Z";
    QTest::newRow("offset kept as the same instant in utc")
        << "2024-03-05T09:08:09.5+02:00" << QDateTime(day, QTime(7, 8, 9, 500), Qt::UTC) << "2024-03-05T07:08:09.500Z";
    QTest::newRow("nanoseconds cut, not rounded")
        << "2024-03-05T07:08:09.999999999Z" << QDateTime(day, QTime(7, 8, 9, 999), Qt::UTC)
        << "2024-03-05T07:08:09.999Z";
    QTest::newRow("local") << "2024-03-05T07:08:09.123" << QDateTime(day, QTime(7, 8, 9, 123), Qt::LocalTime)
                           << "2024-03-05T07:08:09.123";
    // A space in place of T between the date and the time is accepted too.
    QTest::newRow("blank separator") << "2024-03-05 07:08:09Z" << QDateTime(day, QTime(7, 8, 9), Qt::UTC)
                                     << "2024-03-05T07:08:09.000Z";
}

void RecordJsonTest::dateTimeAndDuration()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, expected);
    QFETCH(QString, written);
    const Settings read = Settings::fromJson(Json{{"lastUpdate", stored}, {"interval", 1500001}});
    QCOMPARE(read.lastUpdate, expected);
    // The time spec is compared separately because QDateTime equality compares instants, which
    // would let a local time match the UTC time of the same moment.
    QCOMPARE(read.lastUpdate.timeSpec(), expected.timeSpec());
    QCOMPARE(read.toJson()["lastUpdate"].get<QString>(), written);
    // interval is a duration written and read as a bare integer count.
    QCOMPARE(read.interval, rec::Duration(1500001));
    QCOMPARE(dumped(read.toJson()["interval"]), "1500001");
    // Text that is not a date-time fails the read.
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Settings::fromJson(parse(R"({"lastUpdate":"yesterday"})")));
}

// Records, enumerations and QString convert through implicit Json construction and get<T>;
// rec::fromJson and rec::toJson handle nested containers, with optional elements reading null as
// nullopt and reals truncated (2.9 to 2).
void RecordJsonTest::nlohmannConversions()
{
    const TunSection tun{.device = "tun0"};
    const Json json = tun;
    QCOMPARE(dumped(json), dumped(tun.toJson()));
    QCOMPARE(json.get<TunSection>(), tun);
    QCOMPARE(dumped(Json(Mode::global)), "\"global\"");
    QCOMPARE(Json("direct").get<Mode>(), Mode::direct);
    QCOMPARE(Json(QStringLiteral("ü")).get<QString>(), QStringLiteral("ü"));
    QCOMPARE(rec::fromJson<QList<std::optional<qint64>>>(parse("[1, null, 2.9]")),
             (QList<std::optional<qint64>>{1, std::nullopt, 2}));
    QCOMPARE(dumped(rec::toJson(QMap<QString, QList<Mode>>{{"k", {Mode::rule}}})), R"({"k":["rule"]})");
}

ORVANE_QTEST_APPLESS_MAIN(tst_record_json, RecordJsonTest)
#include "tst_record_json.moc"
