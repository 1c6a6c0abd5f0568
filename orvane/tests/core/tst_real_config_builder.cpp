// The real core configuration built from small profiles: key order, the patch's keys, providers, every DNS
// decision, the proxy servers' resolvers, added rules with their MATCH target, and malformed input.

#include "common/common_print.h"
#include "core/real_config_builder.h"
#include "support/test_registry.h"

#include <QCoroTask>

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

#include <algorithm>

#include <functional>

// Registers Json with Qt's meta-type system, which QTest::addColumn<Json> and QFETCH need to hold
// profiles and expected values in the data rows below.
Q_DECLARE_METATYPE(Json)

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

// Fixes the profiles path, the profile id 42 and the user agent, so expected values can be written
// out: the provider paths start with "/home/u/profiles/providers/42/" and global-ua defaults to
// "Orvane/v1.0 test".
MakeRealProfileState stateFor(Json raw)
{
    MakeRealProfileState state;
    state.profilesPath = QStringLiteral("/home/u/profiles");
    state.profileId = 42;
    state.rawConfig = std::move(raw);
    state.defaultUA = QStringLiteral("Orvane/v1.0 test");
    return state;
}

// `adjust` runs after the defaults from stateFor, so a case can change the patch or the DNS flags.
// Only the config is returned; cases that check skippedRules call buildRealProfile themselves.
Json build(Json raw, const std::function<void(MakeRealProfileState &)> &adjust = {})
{
    MakeRealProfileState state = stateFor(std::move(raw));
    if (adjust)
        adjust(state);
    return buildRealProfile(state).config;
}

// Lowercase hex of the MD5 of the text. This is the file name expected for a downloaded provider's
// URL.
QString md5Hex(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// Lists keys in the order the Json map yields them. The order tests compare this list directly, so
// they pass only while the map keeps insertion order: {"b": 1, "a": 2} gives b, a.
QStringList keysOf(const Json &map)
{
    QStringList keys;
    for (const auto &[key, value] : map.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

// Numbers the rules from 1 in list order: {"broken", "DOMAIN,a.example,DIRECT"} gets ids 1 and 2.
QList<Rule> rulesOf(const QStringList &lines)
{
    QList<Rule> rules;
    for (const QString &line : lines)
        rules.append(Rule{.id = rules.size() + 1, .value = line});
    return rules;
}

Json linesJson(const QStringList &lines)
{
    Json list = Json::array();
    for (const QString &line : lines)
        list.push_back(line);
    return list;
}

} // namespace

// The cases, kept out of the test class because its JSON literals are raw strings, which moc does not read.
struct Cases
{
    // The profile's own keys keep their places, except rules. The builder's keys follow in a fixed
    // order, and rules comes last. A key present in both, such as mode or mixed-port, stays where
    // the profile put it but takes the builder's value: "direct" becomes "rule" and 1 becomes
    // 7890.
    void keepsTheProfilesKeyOrderAndPutsRulesLast()
    {
        const Json out = build(parse(R"({"rules": ["MATCH,DIRECT"], "proxies": [], "mode": "direct",
                                         "custom-key": {"b": 1, "a": 2}, "mixed-port": 1})"));
        QCOMPARE(keysOf(out), (QStringList{"proxies",
                                           "mode",
                                           "custom-key",
                                           "mixed-port",
                                           "external-controller",
                                           "external-ui",
                                           "interface-name",
                                           "external-ui-url",
                                           "tcp-concurrent",
                                           "unified-delay",
                                           "ipv6",
                                           "log-level",
                                           "port",
                                           "socks-port",
                                           "keep-alive-interval",
                                           "redir-port",
                                           "tproxy-port",
                                           "find-process-mode",
                                           "allow-lan",
                                           "tun",
                                           "geodata-loader",
                                           "profile",
                                           "geox-url",
                                           "global-ua",
                                           "hosts",
                                           "dns",
                                           "rules"}));
        QCOMPARE(keysOf(out["custom-key"]), (QStringList{"b", "a"}));
        // These values come from the default patch, since this case leaves realPatchConfig
        // untouched. An empty external-controller goes with the patch's default controller status.
        QVERIFY(out["mode"] == "rule");
        QVERIFY(out["mixed-port"] == 7890);
        QVERIFY(out["external-controller"] == "");
        QVERIFY(out["log-level"] == "error");
        QVERIFY(out["find-process-mode"] == "always");
        QVERIFY(out["geodata-loader"] == "memconservative");
        QVERIFY(out["profile"] == parse(R"({"store-selected": false})"));
        QVERIFY(out["global-ua"] == "Orvane/v1.0 test");
        QVERIFY(out["geox-url"] == GeoXUrl{}.toJson());
        QVERIFY(out["rules"] == parse(R"(["MATCH,DIRECT"])"));
    }

    void laysThePatchOverTheProfile()
    {
        const Json out = build(parse(R"({"tun": {"mtu": 1500, "enable": false}, "profile": {"tracing": true},
                                         "hosts": {"a.lan": "10.0.0.1", "b.lan": "10.0.0.2"}})"),
                               [](MakeRealProfileState &state) {
                                   KelvoConfig &patch = state.realPatchConfig;
                                   patch.tun.enable = true;
                                   patch.tun.stack = TunStack::gvisor;
                                   patch.externalController = ExternalControllerStatus::open;
                                   patch.globalUa = QStringLiteral("custom-agent");
                                   patch.mode = Mode::global;
                                   patch.hosts = {{"a.lan", "10.0.0.9, 10.0.0.10"}, {"c.lan", "10.0.0.3"}};
                               });
        QVERIFY(out["tun"] == parse(R"({"mtu": 1500, "enable": true, "device": "Orvane", "dns-hijack": ["any:53"],
                                        "stack": "gvisor", "route-address": [], "auto-route": false})"));
        QVERIFY(out["profile"] == parse(R"({"tracing": true, "store-selected": false})"));
        QVERIFY(out["external-controller"] == "127.0.0.1:9090");
        QVERIFY(out["global-ua"] == "custom-agent");
        QVERIFY(out["mode"] == "global");
        QVERIFY(out["hosts"] == parse(R"({"a.lan": ["10.0.0.9", "10.0.0.10"], "b.lan": "10.0.0.2",
                                          "c.lan": "10.0.0.3"})"));
    }

    // A numeric port such as 80 becomes the text "80". A range such as "8080-8090" is already text
    // and stays. Other sniff entries, such as TLS, pass through unchanged.
    void snifferPortsBecomeTexts()
    {
        const Json out = build(parse(R"({"sniffer": {"enable": true, "sniff": {"HTTP": {"ports": [80, "8080-8090"]},
                                         "TLS": {"override-destination": true}}}})"));
        QVERIFY(out["sniffer"]["sniff"] ==
                parse(R"({"HTTP": {"ports": ["80", "8080-8090"]}, "TLS": {"override-destination": true}})"));
    }

    // An http provider's path is replaced with <profilesPath>/providers/<profileId>/proxies or
    // rules/<md5 of its url>, and the profile's "./x.yaml" is ignored. The file-type provider
    // keeps its own path.
    void downloadedProvidersLiveInTheProfilesFolder()
    {
        const Json out = build(parse(R"({
            "proxy-providers": {"web": {"type": "http", "url": "https://sub.example/p", "path": "./x.yaml"},
                                "local": {"type": "file", "path": "./mine.yaml"}},
            "rule-providers": {"ads": {"type": "http", "behavior": "domain", "url": "https://sub.example/r"}}})"));
        const QString sep = QDir::separator();
        const QString base = QStringList{"/home/u/profiles", "providers", "42"}.join(sep) + sep;
        QCOMPARE(out["proxy-providers"]["web"]["path"].get<QString>(),
                 base + "proxies" + sep + md5Hex("https://sub.example/p"));
        QVERIFY(out["proxy-providers"]["local"]["path"] == "./mine.yaml");
        QCOMPARE(out["rule-providers"]["ads"]["path"].get<QString>(),
                 base + "rules" + sep + md5Hex("https://sub.example/r"));
    }

    void decidesTheDnsSection_data()
    {
        QTest::addColumn<Json>("profile");
        QTest::addColumn<bool>("overrideDns");
        QTest::addColumn<bool>("patchSection");
        QTest::addColumn<bool>("systemLast");

        QTest::newRow("no dns") << parse("{}") << false << true << true;
        QTest::newRow("disabled dns") << parse(R"({"dns": {"enable": false, "nameserver": ["9.9.9.9"]}})") << false
                                      << true << true;
        QTest::newRow("enable not a boolean")
            << parse(R"({"dns": {"enable": "true", "nameserver": ["9.9.9.9"]}})") << false << true << true;
        QTest::newRow("own dns kept") << parse(R"({"dns": {"enable": true, "nameserver": ["9.9.9.9"]}})") << false
                                      << false << false;
        QTest::newRow("own dns overridden")
            << parse(R"({"dns": {"enable": true, "nameserver": ["9.9.9.9"]}})") << true << true << false;
        QTest::newRow("no dns overridden") << parse("{}") << true << true << true;
    }

    void decidesTheDnsSection()
    {
        QFETCH(Json, profile);
        QFETCH(bool, overrideDns);
        QFETCH(bool, patchSection);
        QFETCH(bool, systemLast);
        Dns patchDns;
        patchDns.nameserverPolicy = {{"geosite:cn", "223.5.5.5, 119.29.29.29"}, {"x.lan", "10.0.0.1"}};
        const Json out = build(profile, [&](MakeRealProfileState &state) {
            state.overrideDns = overrideDns;
            state.realPatchConfig.dns = patchDns;
        });
        const Json &dns = out["dns"];
        Json expectedNameservers = patchSection ? linesJson(patchDns.nameserver) : parse(R"(["9.9.9.9"])");
        if (systemLast)
            expectedNameservers.push_back("system://");
        QVERIFY2(dns["nameserver"] == expectedNameservers, dns["nameserver"].dump().c_str());
        // The policy's multi-address values become lists, whether the section is the patch's or was filled in.
        QVERIFY(dns["nameserver-policy"] ==
                parse(R"({"geosite:cn": ["223.5.5.5", "119.29.29.29"], "x.lan": "10.0.0.1"})"));
        // This holds in every row, including "own dns kept". The profile's section has no
        // proxy-server-nameserver, so the patch's default is used.
        QVERIFY(dns["proxy-server-nameserver"] == linesJson(patchDns.proxyServerNameserver));
        if (patchSection)
            QVERIFY(dns["fake-ip-range"] == "198.18.0.1/16");
        else
            QVERIFY(!dns.contains("fake-ip-range"));
    }

    void ownPolicyStays()
    {
        const Json out =
            build(parse(R"({"dns": {"enable": true, "nameserver-policy": {"a.lan": "1.1.1.1,8.8.8.8"}}})"));
        QVERIFY(out["dns"]["nameserver-policy"] == parse(R"({"a.lan": "1.1.1.1,8.8.8.8"})"));
    }

    void proxyServerNameserversArePlainIpResolvers_data()
    {
        QTest::addColumn<Json>("listed");
        QTest::addColumn<Json>("expected");
        const Json builtIn = parse(R"(["223.5.5.5", "119.29.29.29", "114.114.114.114"])");
        QTest::newRow("encrypted only") << parse(R"(["https://dns.example/dns-query", "tls://1.1.1.1"])") << builtIn;
        QTest::newRow("trimmed, once, udp kept")
            << parse(R"([" 8.8.8.8:53 ", "8.8.8.8:53", "udp://1.1.1.1", "", "system://"])")
            << parse(R"(["8.8.8.8:53", "udp://1.1.1.1"])");
        QTest::newRow("names dropped") << parse(R"(["dns.example", "tcp://dns.example:53", "10.1"])") << builtIn;
        QTest::newRow("ipv6 forms") << parse(R"(["[2001:db8::1]:53", "2001:db8::2", "[]:53", "tcp://[::1]:53"])")
                                    << parse(R"(["[2001:db8::1]:53", "2001:db8::2", "tcp://[::1]:53"])");
    }

    void proxyServerNameserversArePlainIpResolvers()
    {
        QFETCH(Json, listed);
        QFETCH(Json, expected);
        Json profile = parse(R"({"dns": {"enable": true}})");
        profile["dns"]["proxy-server-nameserver"] = listed;
        const Json out = build(profile);
        QVERIFY2(out["dns"]["proxy-server-nameserver"] == expected,
                 out["dns"]["proxy-server-nameserver"].dump().c_str());
    }

    void proxyServerNamesResolveDirectly()
    {
        const Json out = build(parse(R"({
            "proxies": [{"name": "a", "server": " node.example "}, {"name": "b", "server": "203.0.113.7"},
                        {"name": "c", "server": "node.example"}, {"name": "d", "server": "other.example"}, "bad"],
            "dns": {"enable": true, "proxy-server-nameserver": ["1.1.1.1"],
                    "proxy-server-nameserver-policy": {"other.example": "9.9.9.9"}}})"));
        QVERIFY2(out["dns"]["proxy-server-nameserver-policy"] ==
                     parse(R"({"other.example": "9.9.9.9", "node.example": ["1.1.1.1"]})"),
                 out["dns"]["proxy-server-nameserver-policy"].dump().c_str());
    }

    void appendsTheSystemResolverOnce_data()
    {
        QTest::addColumn<Json>("nameserver");
        QTest::addColumn<Json>("expected");
        QTest::newRow("absent") << Json() << parse(R"(["system://"])");
        QTest::newRow("appended") << parse(R"(["1.1.1.1"])") << parse(R"(["1.1.1.1", "system://"])");
        QTest::newRow("already there") << parse(R"(["system://", "1.1.1.1"])") << parse(R"(["system://", "1.1.1.1"])");
    }

    void appendsTheSystemResolverOnce()
    {
        QFETCH(Json, nameserver);
        QFETCH(Json, expected);
        Json profile = parse(R"({"dns": {"enable": true}})");
        // A null Json marks the "absent" row: the nameserver key is left out rather than set to
        // null.
        if (!nameserver.is_null())
            profile["dns"]["nameserver"] = nameserver;
        const Json out = build(profile, [](MakeRealProfileState &state) { state.appendSystemDns = true; });
        QVERIFY2(out["dns"]["nameserver"] == expected, out["dns"]["nameserver"].dump().c_str());
    }

    // Added rules go before the profile's rules. An added rule whose target is "MATCH", in any
    // case, takes the target of the profile's MATCH rule. Without a MATCH rule, the lowercase
    // "match" stays. In the third row the last MATCH has an empty target, and Earlier is used
    // instead. Only the target field changes, so no-resolve stays after it. Unreadable added rules
    // are dropped.
    void addedRulesComeFirst_data()
    {
        QTest::addColumn<QStringList>("profileRules");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        const QStringList added{"DOMAIN,a.example,match", "DOMAIN-SUFFIX,b.example,DIRECT"};
        QTest::newRow("match takes the final target")
            << QStringList{"DOMAIN,x.example,DIRECT", "MATCH,Main"} << added
            << QStringList{"DOMAIN,a.example,Main", "DOMAIN-SUFFIX,b.example,DIRECT", "DOMAIN,x.example,DIRECT",
                           "MATCH,Main"};
        QTest::newRow("no final rule") << QStringList{"DOMAIN,x.example,DIRECT"} << added
                                       << QStringList{"DOMAIN,a.example,match", "DOMAIN-SUFFIX,b.example,DIRECT",
                                                      "DOMAIN,x.example,DIRECT"};
        QTest::newRow("last match without target") << QStringList{"MATCH,Earlier", "DOMAIN,x.example,DIRECT", "MATCH,"}
                                                   << QStringList{"IP-CIDR,10.0.0.0/8,MATCH,no-resolve"}
                                                   << QStringList{"IP-CIDR,10.0.0.0/8,Earlier,no-resolve",
                                                                  "MATCH,Earlier", "DOMAIN,x.example,DIRECT", "MATCH,"};
        QTest::newRow("unreadable added rule skipped")
            << QStringList{"MATCH,Main"} << QStringList{"", "no-resolve,src", "DOMAIN,a.example,MATCH"}
            << QStringList{"DOMAIN,a.example,Main", "MATCH,Main"};
        QTest::newRow("no added rules") << QStringList{"MATCH,Main"} << QStringList{} << QStringList{"MATCH,Main"};
        QTest::newRow("no rules at all") << QStringList{} << QStringList{} << QStringList{};
    }

    void addedRulesComeFirst()
    {
        QFETCH(QStringList, profileRules);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        // rules starts as null. When the row has no profile rules, it stays null, and the output
        // must be an empty list with rules still the last key.
        Json profile = parse(R"({"rules": null, "proxies": []})");
        if (!profileRules.isEmpty())
            profile["rules"] = linesJson(profileRules);
        MakeRealProfileState state = stateFor(profile);
        state.addedRules = rulesOf(added);
        const RealProfile built = buildRealProfile(state);
        QVERIFY2(built.config["rules"] == linesJson(expected), built.config["rules"].dump().c_str());
        QCOMPARE(keysOf(built.config).last(), QStringLiteral("rules"));
        // These two forms are the only unreadable entries in the rows. Each one must appear in
        // skippedRules: the "unreadable" row expects 2, the others 0.
        const qsizetype unreadable = std::count_if(added.cbegin(), added.cend(), [](const QString &line) {
            return line.isEmpty() || line == "no-resolve,src";
        });
        QCOMPARE(built.skippedRules.size(), unreadable);
    }

    // Each wrong shape throws a std::runtime_error whose exact message names where the bad value
    // sits. This covers a top-level dns or tun, one provider entry, the rules, and the whole
    // configuration.
    void wrongShapesFailWithTheirPlace_data()
    {
        QTest::addColumn<Json>("profile");
        QTest::addColumn<QString>("message");
        QTest::newRow("dns text") << parse(R"({"dns": "1.1.1.1"})") << "the profile's \"dns\" is not a map";
        QTest::newRow("tun list") << parse(R"({"tun": []})") << "the profile's \"tun\" is not a map";
        QTest::newRow("provider text") << parse(R"({"proxy-providers": {"p": "x"}})")
                                       << "the profile's provider \"p\" is not a map";
        QTest::newRow("rules map") << parse(R"({"rules": {"a": 1}})") << "the profile's \"rules\" is not a list";
        QTest::newRow("configuration list") << parse("[]") << "the profile's configuration is not a map";
    }

    void wrongShapesFailWithTheirPlace()
    {
        QFETCH(Json, profile);
        QFETCH(QString, message);
        try {
            build(profile);
            QFAIL("built");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    // The task logs each skipped added rule as one warning that quotes the rule, and still builds
    // the config from the readable rules. The sink captures lines by reference, so it is reset
    // right after the wait, before any check can leave the function early.
    void theWorkerTaskLogsSkippedRules()
    {
        QStringList lines;
        commonPrint().setSink([&](LogLevel level, const QString &payload, const QString &) {
            if (level == LogLevel::warning)
                lines.append(payload);
        });
        commonPrint().setAttached(true);
        MakeRealProfileState state = stateFor(parse(R"({"rules": ["MATCH,Main"]})"));
        state.addedRules = rulesOf({"broken", "DOMAIN,a.example,DIRECT"});
        const Json config = QCoro::waitFor(makeRealProfileTask(state));
        commonPrint().setAttached(false);
        commonPrint().setSink({});
        QVERIFY(config["rules"] == parse(R"(["DOMAIN,a.example,DIRECT", "MATCH,Main"])"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("\"broken\""), qPrintable(lines.first()));
    }

    // Unlike an unreadable added rule, which is skipped, an unreadable profile rule makes the
    // search for the MATCH target throw. Here the search is needed because the added rule targets
    // MATCH.
    void anUnreadableProfileRuleFailsTheMatchSearch()
    {
        MakeRealProfileState state = stateFor(parse(R"({"rules": ["MATCH,Main", "lonely"]})"));
        state.addedRules = rulesOf({"DOMAIN,a.example,MATCH"});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, buildRealProfile(state));
    }
};

// Each slot runs its case on a fresh Cases object. The _data slots work from inside Cases because
// QTest's addColumn and newRow act on the current test function's table, whichever object calls
// them.
class RealConfigBuilderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheProfilesKeyOrderAndPutsRulesLast()
    {
        Cases().keepsTheProfilesKeyOrderAndPutsRulesLast();
    }
    void laysThePatchOverTheProfile()
    {
        Cases().laysThePatchOverTheProfile();
    }
    void snifferPortsBecomeTexts()
    {
        Cases().snifferPortsBecomeTexts();
    }
    void downloadedProvidersLiveInTheProfilesFolder()
    {
        Cases().downloadedProvidersLiveInTheProfilesFolder();
    }
    void decidesTheDnsSection_data()
    {
        Cases().decidesTheDnsSection_data();
    }
    void decidesTheDnsSection()
    {
        Cases().decidesTheDnsSection();
    }
    void ownPolicyStays()
    {
        Cases().ownPolicyStays();
    }
    void proxyServerNameserversArePlainIpResolvers_data()
    {
        Cases().proxyServerNameserversArePlainIpResolvers_data();
    }
    void proxyServerNameserversArePlainIpResolvers()
    {
        Cases().proxyServerNameserversArePlainIpResolvers();
    }
    void proxyServerNamesResolveDirectly()
    {
        Cases().proxyServerNamesResolveDirectly();
    }
    void appendsTheSystemResolverOnce_data()
    {
        Cases().appendsTheSystemResolverOnce_data();
    }
    void appendsTheSystemResolverOnce()
    {
        Cases().appendsTheSystemResolverOnce();
    }
    void addedRulesComeFirst_data()
    {
        Cases().addedRulesComeFirst_data();
    }
    void addedRulesComeFirst()
    {
        Cases().addedRulesComeFirst();
    }
    void wrongShapesFailWithTheirPlace_data()
    {
        Cases().wrongShapesFailWithTheirPlace_data();
    }
    void wrongShapesFailWithTheirPlace()
    {
        Cases().wrongShapesFailWithTheirPlace();
    }
    void theWorkerTaskLogsSkippedRules()
    {
        Cases().theWorkerTaskLogsSkippedRules();
    }
    void anUnreadableProfileRuleFailsTheMatchSearch()
    {
        Cases().anUnreadableProfileRuleFailsTheMatchSearch();
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_real_config_builder, RealConfigBuilderTest)
#include "tst_real_config_builder.moc"
