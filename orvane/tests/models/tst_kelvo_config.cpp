// The core-configuration patch: defaults, key order, strict fields and lenient sections.

#include "models/kelvo_config.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

namespace {
// Parses the row's bytes and reads a KelvoConfig from them; any exception from fromJson reaches
// the caller, which readFailures expects.
KelvoConfig read(const QByteArray &json)
{
    return KelvoConfig::fromJson(Json::parse(json.toStdString()));
}

} // namespace

class KelvoConfigTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAndKeyOrder();
    void roundTrip_data();
    void roundTrip();
    void reading_data();
    void reading();
    void readFailures_data();
    void readFailures();
    void sectionReadersStandAlone();
    void realTunIgnoresRouteMode_data();
    void realTunIgnoresRouteMode();
};

// Fixes the write order of every top-level key and of the dns section, plus a sample of default
// values, so renaming, reordering or changing a default in the patch sent to the core fails here
// first.
void KelvoConfigTest::defaultsAndKeyOrder()
{
    const Json json = KelvoConfig{}.toJson();
    QCOMPARE(keysOf(json), QStringLiteral("mixed-port socks-port port redir-port tproxy-port mode allow-lan log-level "
                                          "ipv6 find-process-mode keep-alive-interval unified-delay tcp-concurrent tun "
                                          "dns geox-url geodata-loader proxy-groups rule global-ua external-controller "
                                          "hosts")
                               .split(QLatin1Char(' ')));
    QCOMPARE(json["mixed-port"].dump(), "7890");
    QCOMPARE(json["log-level"].dump(), "\"error\"");
    QCOMPARE(json["keep-alive-interval"].dump(), "30");
    QCOMPARE(json["geodata-loader"].dump(), "\"memconservative\"");
    // global-ua is written as null by default rather than omitted, and external-controller as the
    // empty text that means closed.
    QCOMPARE(json["global-ua"].dump(), "null");
    QCOMPARE(json["external-controller"].dump(), "\"\"");
    QCOMPARE(json["tun"].dump(), R"({"enable":false,"device":"Orvane","auto-route":false,"stack":"mixed",)"
                                 R"("dns-hijack":["any:53"],"route-address":[]})");
    QCOMPARE(keysOf(json["dns"]),
             QStringList({"enable", "listen", "prefer-h3", "use-hosts", "use-system-hosts", "respect-rules", "ipv6",
                          "default-nameserver", "enhanced-mode", "fake-ip-range", "fake-ip-filter", "nameserver-policy",
                          "nameserver", "fallback", "proxy-server-nameserver", "fallback-filter"}));
    QCOMPARE(json["dns"]["enhanced-mode"].dump(), "\"fake-ip\"");
    QCOMPARE(json["dns"]["fallback-filter"].dump(), R"({"geoip":true,"geoip-code":"CN","geosite":["gfw"],)"
                                                    R"("ipcidr":["240.0.0.0/4"],)"
                                                    R"("domain":["+.google.com","+.facebook.com","+.youtube.com"]})");
    // Only the number of nameserver-policy entries is pinned here, not their contents.
    QCOMPARE(keysOf(json["dns"]["nameserver-policy"]).size(), 3);
    QCOMPARE(keysOf(json["geox-url"]), QStringList({"mmdb", "asn", "geoip", "geosite"}));
}

// One default row and one with fields changed across every section, including nested tun and dns
// fallback-filter values, a proxy group and an open controller.
void KelvoConfigTest::roundTrip_data()
{
    QTest::addColumn<KelvoConfig>("patch");
    QTest::newRow("defaults") << KelvoConfig{};
    QTest::newRow("changed") << KelvoConfig{
        .mixedPort = 7891,
        .mode = Mode::global,
        .allowLan = true,
        .logLevel = LogLevel::debug,
        .findProcessMode = FindProcessMode::off,
        .tun = {.enable = true, .stack = TunStack::gvisor, .routeAddress = {"10.0.0.0/8"}},
        .dns = {.enhancedMode = DnsMode::redirHost, .fallbackFilter = {.geoip = false, .domain = {}}},
        .geoXUrl = {.asn = "https://127.0.0.1/asn.mmdb"},
        .geodataLoader = GeodataLoader::standard,
        .proxyGroups = {ProxyGroup{.name = "auto", .type = GroupType::URLTest, .proxies = QList<QString>{"a"}}},
        .rule = {"MATCH,DIRECT"},
        .globalUa = "agent/1",
        .externalController = ExternalControllerStatus::open,
        .hosts = {{"router.lan", "192.168.1.1"}}};
}

void KelvoConfigTest::roundTrip()
{
    QFETCH(KelvoConfig, patch);
    QCOMPARE(KelvoConfig::fromJson(patch.toJson()), patch);
    // Reading back from the JSON value and from its dumped text must both give the same patch,
    // catching values that change only when serialised as text.
    QCOMPARE(KelvoConfig::fromJson(Json::parse(patch.toJson().dump())), patch);
}

// Shows two regimes. Top-level scalars are strict, except that reals truncate (7890.9 reads as the
// default 7890) and find-process-mode falls back to its default on any unreadable value. The tun,
// dns and geox-url sections are lenient: one bad value inside resets the whole section to its
// default, not only that field.
void KelvoConfigTest::reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<KelvoConfig>("expected");
    QTest::newRow("empty object") << QByteArray("{}") << KelvoConfig{};
    QTest::newRow("all null") << QByteArray(R"({"mixed-port":null,"mode":null,"tun":null,"dns":null,"geox-url":null,)"
                                            R"("global-ua":null,"external-controller":null,"hosts":null})")
                              << KelvoConfig{};
    QTest::newRow("real port truncated") << QByteArray(R"({"mixed-port":7890.9})") << KelvoConfig{};
    QTest::newRow("unknown process mode") << QByteArray(R"({"find-process-mode":"Off"})") << KelvoConfig{};
    QTest::newRow("process mode number") << QByteArray(R"({"find-process-mode":1})") << KelvoConfig{};
    QTest::newRow("process mode off") << QByteArray(R"({"find-process-mode":"off"})")
                                      << KelvoConfig{.findProcessMode = FindProcessMode::off};
    QTest::newRow("tun device only") << QByteArray(R"({"tun":{"device":"utun9"}})")
                                     << KelvoConfig{.tun = {.device = "utun9"}};
    // enable given as text resets tun entirely, so the valid device in the same object is lost as
    // well.
    QTest::newRow("tun enable text") << QByteArray(R"({"tun":{"enable":"yes","device":"utun9"}})") << KelvoConfig{};
    QTest::newRow("tun unknown stack") << QByteArray(R"({"tun":{"device":"utun9","stack":"lwip"}})") << KelvoConfig{};
    QTest::newRow("tun list element number")
        << QByteArray(R"({"tun":{"device":"utun9","dns-hijack":[53]}})") << KelvoConfig{};
    QTest::newRow("dns mode only") << QByteArray(R"({"dns":{"enhanced-mode":"redir-host"}})")
                                   << KelvoConfig{.dns = {.enhancedMode = DnsMode::redirHost}};
    QTest::newRow("dns unknown mode") << QByteArray(R"({"dns":{"ipv6":true,"enhanced-mode":"fake"}})") << KelvoConfig{};
    QTest::newRow("dns filter text") << QByteArray(R"({"dns":{"ipv6":true,"fallback-filter":"none"}})")
                                     << KelvoConfig{};
    // A null fallback-filter is accepted and only that nested field takes its default, whereas a
    // text or faulty filter resets the whole dns section and loses ipv6 true.
    QTest::newRow("dns filter null") << QByteArray(R"({"dns":{"ipv6":true,"fallback-filter":null}})")
                                     << KelvoConfig{.dns = {.ipv6 = true}};
    QTest::newRow("dns filter fault") << QByteArray(R"({"dns":{"ipv6":true,"fallback-filter":{"geoip":"no"}}})")
                                      << KelvoConfig{};
    QTest::newRow("dns policy number") << QByteArray(R"({"dns":{"ipv6":true,"nameserver-policy":{"a":1}}})")
                                       << KelvoConfig{};
    QTest::newRow("geox asn only") << QByteArray(R"({"geox-url":{"asn":"127.0.0.1/a.mmdb"}})")
                                   << KelvoConfig{.geoXUrl = {.asn = "127.0.0.1/a.mmdb"}};
    QTest::newRow("geox mmdb number") << QByteArray(R"({"geox-url":{"asn":"127.0.0.1/a.mmdb","mmdb":1}})")
                                      << KelvoConfig{};
    // The empty text reads as the closed controller, which is also the default.
    QTest::newRow("controller close") << QByteArray(R"({"external-controller":""})") << KelvoConfig{};
    QTest::newRow("controller open") << QByteArray(R"({"external-controller":"127.0.0.1:9090"})")
                                     << KelvoConfig{.externalController = ExternalControllerStatus::open};
    QTest::newRow("hosts text") << QByteArray(R"({"hosts":{"a.lan":"10.0.0.2"}})")
                                << KelvoConfig{.hosts = {{"a.lan", "10.0.0.2"}}};
    QTest::newRow("groups and rules") << QByteArray(
                                             R"({"proxy-groups":[{"name":"g","type":"select"}],"rule":["MATCH,g"]})")
                                      << KelvoConfig{.proxyGroups = {ProxyGroup{.name = "g"}}, .rule = {"MATCH,g"}};
}

void KelvoConfigTest::reading()
{
    QFETCH(QByteArray, json);
    QFETCH(KelvoConfig, expected);
    QCOMPARE(read(json), expected);
}

// Outside lenient sections a wrong JSON type or an unknown value throws: mode and log-level are
// case-sensitive, the controller accepts only the one open address or the empty text, and a
// section that is not an object, such as tun as an array, fails instead of falling back.
void KelvoConfigTest::readFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("port as text") << QByteArray(R"({"mixed-port":"7890"})");
    QTest::newRow("mode in capitals") << QByteArray(R"({"mode":"Rule"})");
    QTest::newRow("unknown log level") << QByteArray(R"({"log-level":"trace"})");
    QTest::newRow("unknown loader") << QByteArray(R"({"geodata-loader":"memory"})");
    QTest::newRow("other controller") << QByteArray(R"({"external-controller":"127.0.0.1:9091"})");
    QTest::newRow("controller word") << QByteArray(R"({"external-controller":"open"})");
    QTest::newRow("tun array") << QByteArray(R"({"tun":[]})");
    QTest::newRow("dns text") << QByteArray(R"({"dns":"on"})");
    QTest::newRow("geox number") << QByteArray(R"({"geox-url":1})");
    QTest::newRow("hosts number value") << QByteArray(R"({"hosts":{"a.lan":1}})");
    QTest::newRow("group not an object") << QByteArray(R"({"proxy-groups":["g"]})");
    QTest::newRow("group unknown type") << QByteArray(R"({"proxy-groups":[{"name":"g","type":"URLTest"}]})");
    QTest::newRow("rule not a text") << QByteArray(R"({"rule":[1]})");
    QTest::newRow("global ua number") << QByteArray(R"({"global-ua":1})");
    QTest::newRow("boolean as number") << QByteArray(R"({"allow-lan":1})");
}

void KelvoConfigTest::readFailures()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, read(json));
}

// The lenient section readers can be called on their own: null gives the default, one bad field
// resets the whole section, and omitted fields keep their defaults. Tun::fromJson stays strict and
// throws on the same unknown stack that the lenient reader absorbs.
void KelvoConfigTest::sectionReadersStandAlone()
{
    QCOMPARE(Tun::safeFormJson(Json(nullptr)), Tun{});
    QCOMPARE(Tun::safeFormJson(Json::parse(R"({"enable":true})")), Tun{.enable = true});
    QCOMPARE(Tun::safeFormJson(Json::parse(R"({"enable":true,"auto-route":"x"})")), Tun{});
    QCOMPARE(Dns::safeDnsFromJson(Json::parse(R"({"listen":"127.0.0.1:53"})")), Dns{.listen = "127.0.0.1:53"});
    QCOMPARE(Dns::safeDnsFromJson(Json::parse(R"({"listen":53})")), Dns{});
    QCOMPARE(GeoXUrl::safeFormJson(Json(nullptr)), GeoXUrl{});
    QCOMPARE(GeoXUrl::safeFormJson(Json::parse(R"({"geoip":null,"geosite":"127.0.0.1/s"})")),
             GeoXUrl{.geosite = "127.0.0.1/s"});
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Tun::fromJson(Json::parse(R"({"stack":"lwip"})")));
}

// Both route modes run so the test shows the result does not depend on the mode.
void KelvoConfigTest::realTunIgnoresRouteMode_data()
{
    QTest::addColumn<RouteMode>("routeMode");
    QTest::newRow("bypass private") << RouteMode::bypassPrivate;
    QTest::newRow("config") << RouteMode::config;
}

void KelvoConfigTest::realTunIgnoresRouteMode()
{
    QFETCH(RouteMode, routeMode);
    const Tun tun{.enable = true,
                  .device = "utun",
                  .stack = TunStack::system,
                  .dnsHijack = {"tcp://any:53"},
                  .routeAddress = {"10.0.0.0/8", "fd00::/8"}};
    // getRealTun turns auto-route on and empties routeAddress for either mode while keeping the
    // other fields; the input is left as it was, still with two addresses and auto-route off.
    const Tun real = TunExt::getRealTun(tun, routeMode);
    QCOMPARE(real, (Tun{.enable = true,
                        .device = "utun",
                        .autoRoute = true,
                        .stack = TunStack::system,
                        .dnsHijack = {"tcp://any:53"}}));
    QCOMPARE(tun.routeAddress.size(), 2);
    QVERIFY(!tun.autoRoute);
}

ORVANE_QTEST_APPLESS_MAIN(tst_kelvo_config, KelvoConfigTest)
#include "tst_kelvo_config.moc"
