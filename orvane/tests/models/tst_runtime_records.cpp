// Runtime records: groups and lines, delay ranks, traffic figures and texts, tracked connections, log lines and
// their filter, the IP-information readers, scripts, file facts and records that hold functions.

#include "common/app_path.h"
#include "models/callback.h"
#include "models/common_message.h"
#include "models/delay_state.h"
#include "models/field.h"
#include "models/file_info.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/log.h"
#include "models/navigation_item.h"
#include "models/package.h"
#include "models/script.h"
#include "models/script_files.h"
#include "models/tracker_info.h"
#include "models/traffic.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

#include <QTest>

#include <algorithm>

namespace {
// Tests the runtime records by building each one, reading it from JSON with fromJson and writing
// it back with toJson, then comparing the fields, the written text and the toString output with
// fixed expectations. readError runs a reader inside a lambda and returns the message it throws,
// so failure rows can pin the exact wording. Data-driven slots pair a _data function that adds
// rows with a slot that fetches them. The scripts test changes the process-wide home folder
// override, so it clears the override again at its end. logLine stamps every line with one fixed
// time so results do not depend on the clock.
Log logLine(LogLevel level, const QString &payload)
{
    return Log{.logLevel = level, .payload = payload, .dateTime = "2024-01-01 00:00:00"};
}

// Gives each age bucket a fixed English text that takes a count, so FileInfoExt::desc produces
// output that can be compared exactly.
DateTimeExtension::LastUpdateTexts ageTexts()
{
    return {.justNow = [] { return QStringLiteral("just now"); },
            .minutesAgo = [](qint64 n) { return QStringLiteral("%1 min ago").arg(n); },
            .hoursAgo = [](qint64 n) { return QStringLiteral("%1 h ago").arg(n); },
            .daysAgo = [](qint64 n) { return QStringLiteral("%1 d ago").arg(n); },
            .monthsAgo = [](qint64 n) { return QStringLiteral("%1 mo ago").arg(n); },
            .yearsAgo = [](qint64 n) { return QStringLiteral("%1 y ago").arg(n); }};
}
} // namespace

// Each private slot is one test case; QtTest runs a slot's matching _data function first and then
// runs the slot once per row.
class RuntimeRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsReadAndWrite();
    void groupReadFailures_data();
    void groupReadFailures();
    void currentSelectedName_data();
    void currentSelectedName();
    void getGroup();
    void delayRanks();
    void trafficKeepsIntegerOrReal_data();
    void trafficKeepsIntegerOrReal();
    void trafficSpeedAndText_data();
    void trafficSpeedAndText();
    void trackerInfoRoundTrip();
    void logReading();
    void logsFilter_data();
    void logsFilter();
    void ipInfoReaders_data();
    void ipInfoReaders();
    void scriptsLookUpAndFiles();
    void fileInfoDescription();
    void functionsCompareByIdentity();
};

void RuntimeRecordsTest::groupsReadAndWrite()
{
    const Json core = parse(R"({"name":"Auto","type":"URLTest","now":"HK 01","testUrl":"127.0.0.1:9/t",)"
                            R"("all":[{"name":"HK 01","type":"Shadowsocks"},{"name":"Inner","type":"Selector",)"
                            R"("now":"JP"}],"udp":true})");
    // The core's extra "udp" key does not appear in the expected record, so keys the record does
    // not know are passed over instead of failing the read.
    const Group group = Group::fromJson(core);
    QCOMPARE(group, (Group{.type = GroupType::URLTest,
                           .all = {Proxy{.name = "HK 01", .type = "Shadowsocks"},
                                   Proxy{.name = "Inner", .type = "Selector", .now = "JP"}},
                           .now = "HK 01",
                           .testUrl = "127.0.0.1:9/t",
                           .name = "Auto"}));
    // An absent "hidden" stays unset, while an absent "icon" becomes empty text.
    QCOMPARE(group.hidden, std::nullopt);
    QCOMPARE(group.icon, "");
    // Every field is written even when unset, as null, including each member's "now", and the keys
    // come out in the record's own order rather than the order they were read.
    QCOMPARE(group.toJson().dump(), R"({"type":"URLTest","all":[{"name":"HK 01","type":"Shadowsocks","now":null},)"
                                    R"({"name":"Inner","type":"Selector","now":"JP"}],"now":"HK 01","hidden":null,)"
                                    R"("testUrl":"127.0.0.1:9/t","icon":"","name":"Auto"})");
    // Reading the written JSON again must give back the same record.
    QCOMPARE(Group::fromJson(group.toJson()), group);
    const Group minimal{.type = GroupType::Relay, .name = "R"};
    // The minimal record goes through dump and parse, so the written text itself, not only the
    // Json value, reads back.
    QCOMPARE(Group::fromJson(parse(QByteArray::fromStdString(minimal.toJson().dump()))), minimal);
}

void RuntimeRecordsTest::groupReadFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // A missing required key is reported with the record's name and the key in quotes.
    QTest::newRow("no name") << QByteArray(R"({"type":"Selector"})") << R"(Group: required key "name" is missing)";
    QTest::newRow("no type") << QByteArray(R"({"name":"G"})")
                             << "A value must be provided. Supported values: Selector, URLTest, Fallback, "
                                "LoadBalance, Relay";
    // Only the exact enum names are accepted; the lowercase word "select" is rejected even though
    // it resembles Selector.
    QTest::newRow("profile word for type") << QByteArray(R"({"name":"G","type":"select"})")
                                           << "`select` is not one of the supported values: Selector, URLTest, "
                                              "Fallback, LoadBalance, Relay";
    // A failure inside a member is reported under the member record's name, Proxy, not under
    // Group.
    QTest::newRow("member without type") << QByteArray(R"({"name":"G","type":"Selector","all":[{"name":"a"}]})")
                                         << R"(Proxy: required key "type" is missing)";
    // Text is never turned into a boolean; the message names both the expected and the found kind.
    QTest::newRow("hidden as a text") << QByteArray(R"({"name":"G","type":"Selector","hidden":"yes"})")
                                      << R"(Expected a boolean but found string: "yes")";
}

void RuntimeRecordsTest::groupReadFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // The lambda's reference capture lets readError run the read on this row's JSON and hand back
    // the thrown message.
    QCOMPARE(readError([&] { Group::fromJson(parse(json)); }), message);
}

// For URLTest and Fallback a non-empty member from the core wins, and an empty or absent one falls
// back to the given name; for Selector the given name wins unless it is empty. For example,
// URLTest with now "B" and choice "A" gives "B", while Selector with the same inputs gives "A".
void RuntimeRecordsTest::currentSelectedName_data()
{
    QTest::addColumn<GroupType>("type");
    QTest::addColumn<std::optional<QString>>("now");
    QTest::addColumn<QString>("proxyName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("url-test: the core's member") << GroupType::URLTest << std::optional<QString>("B") << "A"
                                                 << "B";
    QTest::newRow("url-test, empty member: the choice") << GroupType::URLTest << std::optional<QString>("") << "A"
                                                        << "A";
    QTest::newRow("fallback, no member: the choice") << GroupType::Fallback << std::optional<QString>() << "A"
                                                     << "A";
    QTest::newRow("selector: the choice") << GroupType::Selector << std::optional<QString>("B") << "A"
                                          << "A";
    // With an empty choice a Selector falls back to the core's member, "B" here.
    QTest::newRow("selector, no choice: the member") << GroupType::Selector << std::optional<QString>("B") << ""
                                                     << "B";
    QTest::newRow("selector, nothing") << GroupType::Selector << std::optional<QString>() << ""
                                       << "";
    // LoadBalance with no choice also shows the core's member.
    QTest::newRow("load balance, no choice") << GroupType::LoadBalance << std::optional<QString>("C") << ""
                                             << "C";
}

void RuntimeRecordsTest::currentSelectedName()
{
    QFETCH(GroupType, type);
    QFETCH(std::optional<QString>, now);
    QFETCH(QString, proxyName);
    QFETCH(QString, expected);
    QCOMPARE(GroupExt::getCurrentSelectedName(Group{.type = type, .now = now, .name = "G"}, proxyName), expected);
}

void RuntimeRecordsTest::getGroup()
{
    const QList<Group> groups{Group{.name = "A"}, Group{.type = GroupType::Relay, .name = "B"},
                              Group{.type = GroupType::URLTest, .name = "B"}};
    // Names match exactly and the first match wins: index 1 (Relay) is returned, not the URLTest
    // group that shares the name.
    QCOMPARE(GroupsExt::getGroup(groups, "B"), std::optional<Group>(groups.at(1)));
    // Matching is case-sensitive, so "b" finds nothing.
    QCOMPARE(GroupsExt::getGroup(groups, "b"), std::nullopt);
    QCOMPARE(GroupsExt::getGroup({}, "A"), std::nullopt);
}

void RuntimeRecordsTest::delayRanks()
{
    QList<DelayState> states;
    for (qint64 delay : {120, 0, -1, 80, -5, 0})
        states.append(DelayState{.delay = delay});
    // stable_sort keeps records that compare equal, the two zeros here, in their input order.
    std::stable_sort(states.begin(), states.end(),
                     [](const DelayState &a, const DelayState &b) { return DelayStateExt::compareTo(a, b) < 0; });
    QList<qint64> order;
    for (const DelayState &state : states)
        order.append(state.delay);
    // Positive delays come first in ascending order, then zeros, then negatives, where -5 ranks
    // before -1.
    QCOMPARE(order, QList<qint64>({80, 120, 0, 0, -5, -1}));
    // The group flag plays no part in the ranking; only the delay does.
    QCOMPARE(DelayStateExt::compareTo(DelayState{.delay = 7}, DelayState{.delay = 7, .group = true}), 0);
    // Any positive delay, however large, ranks before zero.
    QVERIFY(DelayStateExt::compareTo(DelayState{.delay = 9999}, DelayState{.delay = 0}) < 0);
    // A negative delay ranks after zero.
    QVERIFY(DelayStateExt::compareTo(DelayState{.delay = -1}, DelayState{.delay = 0}) > 0);
}

// Traffic amounts remember whether they were read as integers or as reals, and that form survives
// writing and printing.
void RuntimeRecordsTest::trafficKeepsIntegerOrReal_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("upIsInteger");
    QTest::addColumn<bool>("downIsInteger");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("text");
    // A missing "down" reads as integer 0 and is written out as 0.
    QTest::newRow("real up, absent down") << QByteArray(R"({"up":1.5})") << false << true
                                          << QByteArray(R"({"up":1.5,"down":0})") << "Traffic(up: 1.5, down: 0)";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the exact round trip shows
    // integers are kept as integers.
    QTest::newRow("integers") << QByteArray(R"({"up":3,"down":9007199254740993})") << true << true
                              << QByteArray(R"({"up":3,"down":9007199254740993})")
                              << "Traffic(up: 3, down: 9007199254740993)";
    // 2.0 stays a real and is written as 2.0, while a null "down" becomes integer 0, just as an
    // absent one does.
    QTest::newRow("whole real stays real") << QByteArray(R"({"up":2.0,"down":null})") << false << true
                                           << QByteArray(R"({"up":2.0,"down":0})") << "Traffic(up: 2.0, down: 0)";
}

void RuntimeRecordsTest::trafficKeepsIntegerOrReal()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, upIsInteger);
    QFETCH(bool, downIsInteger);
    QFETCH(QByteArray, written);
    QFETCH(QString, text);
    const Traffic traffic = Traffic::fromJson(parse(json));
    QCOMPARE(traffic.up.isInteger(), upIsInteger);
    QCOMPARE(traffic.down.isInteger(), downIsInteger);
    // The written text must match byte for byte, including the number forms.
    QCOMPARE(QByteArray::fromStdString(traffic.toJson().dump()), written);
    QCOMPARE(traffic.toString(), text);
    QCOMPARE(Traffic::fromJson(traffic.toJson()), traffic);
    // The hash must survive the round trip too, so records rebuilt from JSON land in the same
    // QHash or QSet bucket.
    QCOMPARE(qHash(Traffic::fromJson(traffic.toJson())), qHash(traffic));
}

void RuntimeRecordsTest::trafficSpeedAndText_data()
{
    QTest::addColumn<Traffic>("traffic");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("text");
    // Zero traffic prints as "0B/s" on both sides, separated by three spaces.
    QTest::newRow("zero") << Traffic{} << "0"
                          << "↑ 0B/s   ↓ 0B/s";
    // Speed is up plus down: 1024 + 1536 * 1024 = 1573888, still an integer. The text scales each
    // side by 1024: 1024 gives 1KB, and 1572864 gives 1.5MB.
    QTest::newRow("integers stay integral") << Traffic{.up = 1024, .down = 1536 * 1024} << "1573888"
                                            << "↑ 1KB/s   ↓ 1.5MB/s";
    // One real operand makes the sum real: 0.5 + 1 = 1.5.
    QTest::newRow("a real makes a real") << Traffic{.up = 0.5, .down = 1} << "1.5"
                                         << "↑ 0.5B/s   ↓ 1B/s";
}

void RuntimeRecordsTest::trafficSpeedAndText()
{
    QFETCH(Traffic, traffic);
    QFETCH(QString, speed);
    QFETCH(QString, text);
    QCOMPARE(TrafficExt::speed(traffic).toString(), speed);
    QCOMPARE(TrafficExt::speedText(traffic), text);
    // one amount, whatever form it came in
    QCOMPARE(Traffic{.up = 2}, Traffic{.up = 2.0});
    // Equal amounts must also hash equally, or hashed containers would treat 2 and 2.0 as
    // different keys.
    QCOMPARE(qHash(Traffic{.up = 2}), qHash(Traffic{.up = 2.0}));
    // Equality still compares the value, so different amounts stay unequal.
    QVERIFY(Traffic{.up = 2} != Traffic{.up = 2.5});
}

void RuntimeRecordsTest::trackerInfoRoundTrip()
{
    const Json core = parse(R"({"id":"c1","upload":10,"download":20.9,"start":"2024-03-05T07:08:09.123456789Z",)"
                            R"("metadata":{"network":"tcp","sourceIP":"127.0.0.1","sourcePort":"50000",)"
                            R"("destinationPort":"443","host":"example.test","dnsMode":"fake-ip",)"
                            R"("sourceGeoIP":null,"destinationGeoIP":["CN"]},)"
                            R"("chains":["DIRECT"],"rule":"MATCH","rulePayload":""})");
    const TrackerInfo info = TrackerInfo::fromJson(core);
    // The real download 20.9 is cut down to the integer 20, not rounded up.
    QCOMPARE(info.download, 20);
    // The nanosecond fraction .123456789 is cut to 123 ms, and the time stays in UTC.
    QCOMPARE(info.start, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 123), Qt::UTC));
    QCOMPARE(info.metadata.sourcePort, "50000");
    // The wire name "fake-ip" maps to the enum value fakeIp.
    QCOMPARE(info.metadata.dnsMode, std::optional<DnsMode>(DnsMode::fakeIp));
    // A null GeoIP list reads as an empty list.
    QCOMPARE(info.metadata.sourceGeoIP, QList<QString>());
    // An absent uid reads as 0 and an absent downloadSpeed as unset.
    QCOMPARE(info.metadata.uid, 0);
    QCOMPARE(info.downloadSpeed, std::nullopt);
    QCOMPARE(TrackerInfo::fromJson(info.toJson()), info);
    // start is written with exactly three fraction digits and a trailing Z.
    QCOMPARE(QString::fromStdString(info.toJson()["start"].dump()), "\"2024-03-05T07:08:09.123Z\"");

    // Ports are kept as text, so a numeric port is rejected instead of being converted.
    QCOMPARE(readError([] { Metadata::fromJson(parse(R"({"sourcePort":50000})")); }),
             "Expected a text but found number: 50000");
    // Only the wire spelling is accepted; the C++ name "fakeIp" fails, and the message lists the
    // wire names.
    QCOMPARE(readError([] { Metadata::fromJson(parse(R"({"dnsMode":"fakeIp"})")); }),
             "`fakeIp` is not one of the supported values: normal, fake-ip, redir-host, hosts");
    // metadata is required even though id and start are present.
    QCOMPARE(readError([] { TrackerInfo::fromJson(parse(R"({"id":"c","start":"2024-01-01T00:00:00Z"})")); }),
             R"(TrackerInfo: required key "metadata" is missing)");
}

void RuntimeRecordsTest::logReading()
{
    // The before and after stamps bracket the read, so the stamp taken at read time must fall
    // between them; comparing them as text works because the stamps have a fixed width.
    const QString before = logDateTime();
    const Log empty = Log::fromJson(Json::object());
    const QString after = logDateTime();
    QCOMPARE(empty.logLevel, LogLevel::info);
    QCOMPARE(empty.payload, "");
    // An empty object still gets level info, empty payload and a 19-character stamp taken when it
    // is read.
    QCOMPARE(empty.dateTime.size(), 19);
    QVERIFY(before <= empty.dateTime && empty.dateTime <= after);

    // a line written a day earlier is stamped with the time of reading
    const Log old = logLine(LogLevel::warning, "disk");
    const Json written = old.toJson();
    // The level and payload keys are written capitalised, but dateTime is written in lower camel
    // case.
    QCOMPARE(written.dump(), R"({"LogLevel":"warning","Payload":"disk","dateTime":"2024-01-01 00:00:00"})");
    const Log read = Log::fromJson(written);
    QCOMPARE(read.logLevel, LogLevel::warning);
    QCOMPARE(read.payload, "disk");
    // The written stamp is ignored on reading and replaced with the time of reading, so it is at
    // least before.
    QVERIFY(read.dateTime >= before);
    // A stamp of the wrong type is ignored as well, instead of failing the read.
    QVERIFY(Log::fromJson(parse(R"({"dateTime":42})")).dateTime >= before);

    QCOMPARE(readError([] { Log::fromJson(parse(R"({"LogLevel":"fatal"})")); }),
             "`fatal` is not one of the supported values: debug, info, warning, error, silent");
    // toString prints the level with the enum's type name in front.
    QCOMPARE(old.toString(), "Log(logLevel: LogLevel.warning, payload: disk, dateTime: 2024-01-01 00:00:00)");

    // Log::app makes an info line stamped at the time of the call.
    const Log app = Log::app("started");
    QCOMPARE(app.logLevel, LogLevel::info);
    QCOMPARE(app.payload, "started");
    QVERIFY(app.dateTime >= before);
}

// The fixture lines are warning "a", info "b", info "Warned: c" and error "d"; each row lists the
// payload endings that are kept. The query matches the level name or the payload without regard to
// case, and every keyword must equal the line's level.
void RuntimeRecordsTest::logsFilter_data()
{
    QTest::addColumn<QList<QString>>("keywords");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<QString>>("expected");
    QTest::newRow("no filter keeps all") << QList<QString>() << "" << QList<QString>({"a", "b", "c", "d"});
    // "WARN" keeps "a" through its level warning and "c" through "Warned" in its payload.
    QTest::newRow("query matches level name or payload in any case")
        << QList<QString>() << "WARN" << QList<QString>({"a", "c"});
    QTest::newRow("one keyword") << QList<QString>({"error"}) << "" << QList<QString>({"d"});
    // Both conditions apply together: only info lines whose payload contains "warn".
    QTest::newRow("keyword and query") << QList<QString>({"info"}) << "warn" << QList<QString>({"c"});
    // No line can have two different levels, so two distinct keywords keep nothing.
    QTest::newRow("two different keywords keep nothing") << QList<QString>({"info", "error"}) << "" << QList<QString>();
    // A repeated keyword acts the same as a single one.
    QTest::newRow("same keyword twice") << QList<QString>({"info", "info"}) << "" << QList<QString>({"b", "c"});
}

void RuntimeRecordsTest::logsFilter()
{
    QFETCH(QList<QString>, keywords);
    QFETCH(QString, query);
    QFETCH(QList<QString>, expected);
    const LogsState state{.logs = {logLine(LogLevel::warning, "a"), logLine(LogLevel::info, "b"),
                                   logLine(LogLevel::info, "Warned: c"), logLine(LogLevel::error, "d")},
                          .keywords = keywords,
                          .query = query};
    QList<QString> kept;
    // Only the last character of each payload is kept, so "Warned: c" is recorded as "c".
    for (const Log &log : LogsStateExt::list(state))
        kept.append(log.payload.right(1));
    QCOMPARE(kept, expected);
    // A default logs state scrolls to the end.
    QVERIFY(LogsState{}.autoScrollToEnd);
}

// Each reader expects a JSON object with an "ip" text plus the country code under its own key
// ("country_code", "cc", "countryCode" with the address under "query", or "country"). Rows hold a
// function pointer so one table can drive all four readers.
void RuntimeRecordsTest::ipInfoReaders_data()
{
    using Reader = IpInfo (*)(const Json &);
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("ip"); // empty: the reader fails with "invalid json"
    QTest::addColumn<QString>("countryCode");

    const Reader countryCode = &IpInfo::fromCountryCodeJson;
    const Reader cc = &IpInfo::fromCcJson;
    const Reader query = &IpInfo::fromQueryJson;
    const Reader country = &IpInfo::fromCountryJson;
    QTest::newRow("service 1") << countryCode
                               << QByteArray(R"({"ip":"203.0.113.7","city":"X","country_code":"JP","asn":1})")
                               << "203.0.113.7"
                               << "JP";
    QTest::newRow("services 2 and 3") << cc << QByteArray(R"({"ip":"2001:db8::1","country":"Germany","cc":"DE"})")
                                      << "2001:db8::1"
                                      << "DE";
    QTest::newRow("service 4") << query
                               << QByteArray(R"({"status":"success","countryCode":"US","query":"198.51.100.4"})")
                               << "198.51.100.4"
                               << "US";
    QTest::newRow("service 5") << country << QByteArray(R"({"ip":"192.0.2.1","country":"SG"})") << "192.0.2.1"
                               << "SG";
    // The "country" reader does not accept the "cc" key, even when the rest of the object is
    // valid.
    QTest::newRow("another service's shape") << country << QByteArray(R"({"ip":"192.0.2.1","cc":"SG"})") << ""
                                             << "";
    // An address without its code is an error, not a record with an empty code.
    QTest::newRow("ip without cc") << cc << QByteArray(R"({"ip":"192.0.2.1"})") << ""
                                   << "";
    // A numeric address is rejected; only text is read.
    QTest::newRow("ip as a number") << cc << QByteArray(R"({"ip":3221225985,"cc":"SG"})") << ""
                                    << "";
    QTest::newRow("code null") << countryCode << QByteArray(R"({"ip":"192.0.2.1","country_code":null})") << ""
                               << "";
    // Anything other than an object (array, text or null) fails with the same "invalid json"
    // message.
    QTest::newRow("array") << query << QByteArray(R"([{"query":"192.0.2.1","countryCode":"SG"}])") << ""
                           << "";
    QTest::newRow("text") << query << QByteArray(R"("rate limited")") << ""
                          << "";
    QTest::newRow("null") << countryCode << QByteArray("null") << ""
                          << "";
}

void RuntimeRecordsTest::ipInfoReaders()
{
    using Reader = IpInfo (*)(const Json &);
    QFETCH(Reader, reader);
    QFETCH(QByteArray, json);
    QFETCH(QString, ip);
    QFETCH(QString, countryCode);
    // An empty expected address marks a failure row; it is checked for the fixed message and the
    // test stops.
    if (ip.isEmpty()) {
        QCOMPARE(readError([&] { reader(parse(json)); }), "invalid json");
        return;
    }
    // Success rows compare the whole record, address and code together.
    QCOMPARE(reader(parse(json)), (IpInfo{.ip = ip, .countryCode = countryCode}));
}

void RuntimeRecordsTest::scriptsLookUpAndFiles()
{
    const QDateTime changed(QDate(2024, 6, 1), QTime(12, 0, 0, 250));
    const QList<Script> scripts{Script{.id = 1, .label = "a", .lastUpdateTime = changed},
                                Script{.id = 9007199254740993, .label = "b", .lastUpdateTime = changed},
                                Script{.id = 1, .label = "c", .lastUpdateTime = changed}};
    // An unset id finds nothing, even though the list is not empty.
    QCOMPARE(ScriptsExt::get(scripts, std::nullopt), std::nullopt);
    // Two scripts share id 1; the first one, label "a", is returned.
    QCOMPARE(ScriptsExt::get(scripts, 1), std::optional<Script>(scripts.at(0)));
    // Ids above 2^53 match exactly, with no loss through doubles.
    QCOMPARE(ScriptsExt::get(scripts, 9007199254740993), std::optional<Script>(scripts.at(1)));
    QCOMPARE(ScriptsExt::get(scripts, 2), std::nullopt);
    // lastUpdateTime is written with milliseconds and no time-zone suffix.
    QCOMPARE(scripts.at(1).toJson().dump(),
             R"({"id":9007199254740993,"label":"b","lastUpdateTime":"2024-06-01T12:00:00.250"})");
    QCOMPARE(Script::fromJson(scripts.at(1).toJson()), scripts.at(1));

    // The temporary home folder is removed when home goes out of scope, which is why the override
    // is cleared at the end.
    TempFolder home;
    // The override is process-wide and changes the paths that ScriptExt builds for every later
    // caller.
    appPath().setHomeDirOverride(home.path());
    const Script script = scripts.at(1);
    // A script's file is scripts/<id>.js under the home folder, using the full integer id.
    QCOMPARE(ScriptExt::path(script), home.filePath("scripts/9007199254740993.js"));
    // A missing file gives no content rather than empty text.
    QCOMPARE(ScriptExt::content(script), std::nullopt);
    // The non-ASCII character checks that the file is read back as the same text without any loss.
    home.write("scripts/9007199254740993.js", "const main = (config) => config; // ü");
    QCOMPARE(ScriptExt::content(script), std::optional<QString>("const main = (config) => config; // ü"));
    appPath().setHomeDirOverride(QString());
}

void RuntimeRecordsTest::fileInfoDescription()
{
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
    // 3 * 1024 * 1024 / 2 = 1572864 bytes prints as 1.5MB, and 7200 seconds before now picks the
    // hours text with 2. The two parts are joined by a centred dot with two spaces on each side.
    QCOMPARE(
        FileInfoExt::desc(FileInfo{.size = 3 * 1024 * 1024 / 2, .lastModified = now.addSecs(-7200)}, ageTexts(), now),
        "1.5MB  ·  2 h ago");
    // Zero bytes prints as 0B, and an age of zero picks the justNow text.
    QCOMPARE(FileInfoExt::desc(FileInfo{.size = 0, .lastModified = now}, ageTexts(), now), "0B  ·  just now");
}

void RuntimeRecordsTest::functionsCompareByIdentity()
{
    // Callback objects compare by the identity of the function they hold, not by what the function
    // does.
    const Callback<std::optional<QString>(const QString &)> notEmpty = [](const QString &text) {
        return text.isEmpty() ? std::optional<QString>("required") : std::nullopt;
    };
    const Field field{.label = "Name", .value = "", .validator = notEmpty};
    // The stored validator can still be called through the field.
    QCOMPARE(field.validator(""), std::optional<QString>("required"));
    // copyWith with an empty edit keeps the same function object, so the copy is equal and hashes
    // the same.
    QCOMPARE(field, field.copyWith([](Field &) {}));
    QCOMPARE(qHash(field), qHash(field.copyWith([](Field &) {})));
    // the same code in another function object is another function
    QVERIFY(field != field.copyWith([](Field &copy) {
        copy.validator = [](const QString &) { return std::optional<QString>(); };
    }));
    // A set function prints as "Function", and an empty one prints as "null".
    QCOMPARE(field.toString(), "Field(label: Name, value: , validator: Function)");
    QCOMPARE(Field{}.toString(), "Field(label: , value: , validator: null)");

    const NavigationItem item{.icon = "\ue871", .label = PageLabel::logs, .modes = {NavigationItemMode::desktop}};
    QCOMPARE(item, item.copyWith([](NavigationItem &) {}));
    // Setting a builder on the copy gives it a function the original lacks, so the two differ.
    QVERIFY(item !=
            item.copyWith([](NavigationItem &copy) { copy.builder = [](QWidget *) -> QWidget * { return nullptr; }; }));

    // The action captures runs by reference, so calling it through the message changes this local.
    int runs = 0;
    const CommonMessage message{
        .id = "m1", .text = "saved", .actionState = MessageAction{.label = "Undo", .action = [&runs] { ++runs; }}};
    // A message without a given duration lasts three seconds.
    QCOMPARE(message.duration, std::chrono::seconds(3));
    message.actionState->action();
    QCOMPARE(runs, 1);
    // The duration prints as hours:minutes:seconds with six fraction digits.
    QCOMPARE(message.toString(), "CommonMessage(id: m1, text: saved, duration: 0:00:03.000000, "
                                 "actionState: MessageAction(label: Undo, action: Function))");
    // Package has no fields, so any two are equal and it prints with empty parentheses.
    QCOMPARE(Package{}, Package{});
    QCOMPARE(Package{}.toString(), "Package()");
}

// The Q_OBJECT class is declared in this source file, so its moc output is included at the end of
// the file.
ORVANE_QTEST_GUILESS_MAIN(tst_runtime_records, RuntimeRecordsTest)
#include "tst_runtime_records.moc"
