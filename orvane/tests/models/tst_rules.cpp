// Proxy groups, rule records and the parse and rebuild of rule lines.

#include "models/parsed_rule.h"
#include "models/proxy_group.h"
#include "models/rule.h"
#include "support/record_json_helpers.h"
#include "support/record_printing.h"
#include "support/test_registry.h"

#include <QTest>

// Exercises the rule-line parser and the proxy group and rule records with their JSON reading and
// writing. ParsedRule::parseString treats a line as comma-separated parts, lifts the exact parts
// src and no-resolve out as flags wherever they stand, and fills type, content, target, provider
// or sub-rule from what remains; value() rebuilds a line from those fields. ProxyGroup and Rule
// are read with fromJson and written with toJson; a failed read throws RecordReadError and a
// failed parse throws RuleParseError. Each data-driven slot runs once per row added by its _data
// partner.
class RulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseAndRebuild_data();
    void parseAndRebuild();
    void parseFailures_data();
    void parseFailures();
    void targetReplacedBeforeRebuild_data();
    void targetReplacedBeforeRebuild();
    void proxyGroupReading_data();
    void proxyGroupReading();
    void proxyGroupWriting();
    void proxyGroupReadFailures_data();
    void proxyGroupReadFailures();
    void ruleRecord();
};

void RulesTest::parseAndRebuild_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ParsedRule>("expected");
    QTest::addColumn<QString>("rebuilt");

    QTest::newRow("domain suffix") << "DOMAIN-SUFFIX,example.com,DIRECT"
                                   << ParsedRule{.ruleAction = RuleAction::DOMAIN_SUFFIX,
                                                 .content = "example.com",
                                                 .ruleTarget = "DIRECT"}
                                   << "DOMAIN-SUFFIX,example.com,DIRECT";
    QTest::newRow("ip-cidr no-resolve") << "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"
                                        << ParsedRule{.ruleAction = RuleAction::IP_CIDR,
                                                      .content = "10.0.0.0/8",
                                                      .ruleTarget = "DIRECT",
                                                      .noResolve = true}
                                        << "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve";
    // Parsing keeps noResolve true for DOMAIN, but rebuilding leaves the flag out, so the re-parse
    // check sees a line without it.
    QTest::newRow("domain drops no-resolve") << "DOMAIN,example.com,DIRECT,no-resolve"
                                             << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                                           .content = "example.com",
                                                           .ruleTarget = "DIRECT",
                                                           .noResolve = true}
                                             << "DOMAIN,example.com,DIRECT";
    // Flags are rebuilt in a fixed order, src then no-resolve, whatever order the line had.
    QTest::newRow("flags reordered") << "IP-CIDR6,fd00::/8,Proxy,no-resolve,src"
                                     << ParsedRule{.ruleAction = RuleAction::IP_CIDR6,
                                                   .content = "fd00::/8",
                                                   .ruleTarget = "Proxy",
                                                   .noResolve = true,
                                                   .src = true}
                                     << "IP-CIDR6,fd00::/8,Proxy,src,no-resolve";
    // Flags are recognised in any position, even before the type; removing src leaves
    // GEOIP,CN,Proxy.
    QTest::newRow("flag before the type")
        << "src,GEOIP,CN,Proxy"
        << ParsedRule{.ruleAction = RuleAction::GEOIP, .content = "CN", .ruleTarget = "Proxy", .src = true}
        << "GEOIP,CN,Proxy,src";
    QTest::newRow("flag between content and target")
        << "IP-ASN,13335,no-resolve,Proxy"
        << ParsedRule{.ruleAction = RuleAction::IP_ASN, .content = "13335", .ruleTarget = "Proxy", .noResolve = true}
        << "IP-ASN,13335,Proxy,no-resolve";
    // Only whole parts equal to a flag count: src at the start of srcdomain.com and no-resolve at
    // the end of group-no-resolve leave both flags false.
    QTest::newRow("flag letters inside parts") << "DOMAIN-SUFFIX,srcdomain.com,group-no-resolve"
                                               << ParsedRule{.ruleAction = RuleAction::DOMAIN_SUFFIX,
                                                             .content = "srcdomain.com",
                                                             .ruleTarget = "group-no-resolve"}
                                               << "DOMAIN-SUFFIX,srcdomain.com,group-no-resolve";
    // With the blank, " no-resolve" is no flag, so four parts remain; the last becomes the target
    // and the middle two are joined back with their comma into the content.
    QTest::newRow("flag with blank is no flag")
        << "IP-CIDR,10.0.0.0/8,DIRECT, no-resolve"
        << ParsedRule{.ruleAction = RuleAction::IP_CIDR, .content = "10.0.0.0/8,DIRECT", .ruleTarget = " no-resolve"}
        << "IP-CIDR,10.0.0.0/8,DIRECT, no-resolve";
    // For RULE-SET the second part goes to ruleProvider and content is left unset.
    QTest::newRow("rule set") << "RULE-SET,ads,REJECT"
                              << ParsedRule{.ruleAction = RuleAction::RULE_SET,
                                            .ruleTarget = "REJECT",
                                            .ruleProvider = "ads"}
                              << "RULE-SET,ads,REJECT";
    QTest::newRow("rule set no-resolve") << "RULE-SET,cn,DIRECT,no-resolve"
                                         << ParsedRule{.ruleAction = RuleAction::RULE_SET,
                                                       .ruleTarget = "DIRECT",
                                                       .ruleProvider = "cn",
                                                       .noResolve = true}
                                         << "RULE-SET,cn,DIRECT,no-resolve";
    // For SUB-RULE the last part goes to subRule, not ruleTarget.
    QTest::newRow("sub-rule") << "SUB-RULE,(NETWORK,tcp),streaming"
                              << ParsedRule{.ruleAction = RuleAction::SUB_RULE,
                                            .content = "(NETWORK,tcp)",
                                            .subRule = "streaming"}
                              << "SUB-RULE,(NETWORK,tcp),streaming";
    // The commas inside the parentheses survive: every part between the type and the last part is
    // rejoined as content.
    QTest::newRow("and") << "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"
                         << ParsedRule{.ruleAction = RuleAction::AND,
                                       .content = "((DOMAIN,a.com),(NETWORK,UDP))",
                                       .ruleTarget = "REJECT"}
                         << "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT";
    QTest::newRow("or") << "OR,((DST-PORT,443),(DST-PORT,8443)),Proxy"
                        << ParsedRule{.ruleAction = RuleAction::OR,
                                      .content = "((DST-PORT,443),(DST-PORT,8443))",
                                      .ruleTarget = "Proxy"}
                        << "OR,((DST-PORT,443),(DST-PORT,8443)),Proxy";
    QTest::newRow("not") << "NOT,((DOMAIN,a.com)),DIRECT"
                         << ParsedRule{.ruleAction = RuleAction::NOT,
                                       .content = "((DOMAIN,a.com))",
                                       .ruleTarget = "DIRECT"}
                         << "NOT,((DOMAIN,a.com)),DIRECT";
    // A two-part MATCH line has empty content, and its second part is the target.
    QTest::newRow("match") << "MATCH,Proxy"
                           << ParsedRule{.ruleAction = RuleAction::MATCH, .content = "", .ruleTarget = "Proxy"}
                           << "MATCH,Proxy";
    // Parts are not trimmed, so the leading blanks stay in content and target and are rebuilt as
    // written.
    QTest::newRow("blanks stay") << "DOMAIN, example.com, Proxy"
                                 << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                               .content = " example.com",
                                               .ruleTarget = " Proxy"}
                                 << "DOMAIN, example.com, Proxy";
    QTest::newRow("empty content kept") << "DOMAIN,,DIRECT"
                                        << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                                      .content = "",
                                                      .ruleTarget = "DIRECT"}
                                        << "DOMAIN,,DIRECT";
    // Type names match case-sensitively: a lower-case type is not recognised, ruleAction falls
    // back to DOMAIN and the text is kept in unknownAction, which value() writes back in place of
    // the type.
    QTest::newRow("small letters kept as written") << "domain-suffix,a.com,DIRECT"
                                                   << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                                                 .content = "a.com",
                                                                 .ruleTarget = "DIRECT",
                                                                 .unknownAction = "domain-suffix"}
                                                   << "domain-suffix,a.com,DIRECT";
    // Lower-case match is unknown too; with two parts it rebuilds as match,DIRECT, with no empty
    // content part such as DOMAIN,,DIRECT has.
    QTest::newRow("small-letter match") << "match,DIRECT"
                                        << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                                      .ruleTarget = "DIRECT",
                                                      .unknownAction = "match"}
                                        << "match,DIRECT";
    // An unknown type keeps no-resolve on rebuild, unlike a recognised DOMAIN, so the flag is
    // dropped by the recognised type and not by the stored ruleAction alone.
    QTest::newRow("unknown type keeps its flags") << "GEOIP6,CN,DIRECT,no-resolve"
                                                  << ParsedRule{.ruleAction = RuleAction::DOMAIN,
                                                                .content = "CN",
                                                                .ruleTarget = "DIRECT",
                                                                .noResolve = true,
                                                                .unknownAction = "GEOIP6"}
                                                  << "GEOIP6,CN,DIRECT,no-resolve";
}

void RulesTest::parseAndRebuild()
{
    QFETCH(QString, line);
    QFETCH(ParsedRule, expected);
    QFETCH(QString, rebuilt);
    const ParsedRule parsed = ParsedRule::parseString(line);
    QCOMPARE(parsed, expected);
    QCOMPARE(parsed.value(), rebuilt);
    // Rebuilding must be a fixed point: parsing the rebuilt line and rebuilding again gives the
    // same text, even for rows where the first rebuild dropped a flag.
    QCOMPARE(ParsedRule::parseString(rebuilt).value(), rebuilt);
}

void RulesTest::parseFailures_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << "";
    QTest::newRow("one part") << "MATCH";
    QTest::newRow("only flags") << "src,no-resolve";
    // Each failing row has fewer than two parts once flags are removed; here no-resolve,DIRECT
    // leaves only DIRECT.
    QTest::newRow("one part besides flags") << "no-resolve,DIRECT";
}

void RulesTest::parseFailures()
{
    QFETCH(QString, line);
    QVERIFY_THROWS_EXCEPTION(RuleParseError, ParsedRule::parseString(line));
}

void RulesTest::targetReplacedBeforeRebuild_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("rebuilt");
    // MATCH in the target position is an ordinary target name and is replaced like any other.
    QTest::newRow("domain") << "DOMAIN-KEYWORD,ads,MATCH"
                            << "DOMAIN-KEYWORD,ads,Final";
    // Lower-case match as a target is replaced too, and the flags come out as src then no-resolve.
    QTest::newRow("cidr with flags") << "IP-CIDR,1.2.3.0/24,match,no-resolve,src"
                                     << "IP-CIDR,1.2.3.0/24,Final,src,no-resolve";
    QTest::newRow("small-letter type") << "process-name,app.exe,MATCH"
                                       << "process-name,app.exe,Final";
}

void RulesTest::targetReplacedBeforeRebuild()
{
    QFETCH(QString, line);
    QFETCH(QString, rebuilt);
    const ParsedRule parsed = ParsedRule::parseString(line);
    // copyWith changes only ruleTarget, so value() rebuilds from the parsed type, content and
    // flags with the new target.
    QCOMPARE(parsed.copyWith([](ParsedRule &rule) { rule.ruleTarget = QStringLiteral("Final"); }).value(), rebuilt);
}

void RulesTest::proxyGroupReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ProxyGroup>("expected");
    // interval 300.7 reads as 300: a fractional number is accepted for an integer field and its
    // fraction dropped.
    QTest::newRow("url-test") << QByteArray(R"({"name":"auto","type":"url-test","proxies":["a","b"],"interval":300.7})")
                              << ProxyGroup{.name = "auto",
                                            .type = GroupType::URLTest,
                                            .proxies = QList<QString>{"a", "b"},
                                            .interval = 300};
    // The wire key expected-filter fills the excludeFilter field, and hyphenated keys such as
    // max-failed-times map to camel-case fields.
    QTest::newRow("every kind of value")
        << QByteArray(R"({"name":"lb","type":"load-balance","use":["p1"],"lazy":true,"url":"u","timeout":5000,)"
                      R"("max-failed-times":3,"filter":"HK","expected-filter":"expired","exclude-type":"http",)"
                      R"("expected-status":"200/302","hidden":false,"icon":"i.png"})")
        << ProxyGroup{.name = "lb",
                      .type = GroupType::LoadBalance,
                      .use = QList<QString>{"p1"},
                      .lazy = true,
                      .url = "u",
                      .timeout = 5000,
                      .maxFailedTimes = 3,
                      .filter = "HK",
                      .excludeFilter = "expired",
                      .excludeType = "http",
                      .expectedStatus = "200/302",
                      .hidden = false,
                      .icon = "i.png"};
    // expected-status takes a number here and text above, and the writing test assigns an array,
    // so the field holds raw JSON rather than one fixed type.
    QTest::newRow("status number") << QByteArray(R"({"name":"f","type":"fallback","expected-status":204})")
                                   << ProxyGroup{.name = "f", .type = GroupType::Fallback, .expectedStatus = 204};
    // An empty array reads as an empty list rather than null, while absent fields are written back
    // as null.
    QTest::newRow("empty proxies list") << QByteArray(R"({"name":"r","type":"relay","proxies":[]})")
                                        << ProxyGroup{
                                               .name = "r", .type = GroupType::Relay, .proxies = QList<QString>{}};
}

void RulesTest::proxyGroupReading()
{
    QFETCH(QByteArray, json);
    QFETCH(ProxyGroup, expected);
    const ProxyGroup group = ProxyGroup::fromJson(parse(json));
    QCOMPARE(group, expected);
    // Round trip through text: dumping toJson and reading it back must give an equal group, so
    // every field that is read is also written.
    QCOMPARE(ProxyGroup::fromJson(Json::parse(group.toJson().dump())), group);
}

void RulesTest::proxyGroupWriting()
{
    const ProxyGroup group =
        ProxyGroup::fromJson(parse(R"({"name":"auto","type":"url-test","expected-status":[200]})"));
    // Every optional field is written in a fixed key order, as null when unset, and the array form
    // of expected-status comes back unchanged.
    QCOMPARE(dumped(group.toJson()),
             R"({"name":"auto","type":"url-test","proxies":null,"use":null,"interval":null,"lazy":null,"url":null,)"
             R"("timeout":null,"max-failed-times":null,"filter":null,"expected-filter":null,"exclude-type":null,)"
             R"("expected-status":[200],"hidden":null,"icon":null})");
    // A group built without a type writes select, so select is the default GroupType.
    QCOMPARE(dumped(ProxyGroup{.name = "s"}.toJson()["type"]), R"("select")");
    // Two different expected-status arrays compare unequal, so equality looks inside the JSON
    // value.
    QVERIFY(group != group.copyWith([](ProxyGroup &g) { g.expectedStatus = Json::array({204}); }));
}

void RulesTest::proxyGroupReadFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    // Types must use the lower-case hyphenated wire names; the enumerator name URLTest and
    // capitalised Select are rejected.
    QTest::newRow("type as enumeration name") << QByteArray(R"({"name":"g","type":"URLTest"})");
    QTest::newRow("type in capitals") << QByteArray(R"({"name":"g","type":"Select"})");
    // type and name are both required, and an explicit null type counts as missing.
    QTest::newRow("type absent") << QByteArray(R"({"name":"g"})");
    QTest::newRow("type null") << QByteArray(R"({"name":"g","type":null})");
    QTest::newRow("name absent") << QByteArray(R"({"type":"select"})");
    // Element and field types are checked: a number in proxies or the string true for lazy is an
    // error, not a conversion.
    QTest::newRow("proxy not a text") << QByteArray(R"({"name":"g","type":"select","proxies":[1]})");
    QTest::newRow("lazy as text") << QByteArray(R"({"name":"g","type":"select","lazy":"true"})");
}

void RulesTest::proxyGroupReadFailures()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(RecordReadError, ProxyGroup::fromJson(parse(json)));
}

void RulesTest::ruleRecord()
{
    // id 12.9 reads as 12, as interval did for proxy groups, and the unset order is written as
    // null.
    const Rule rule = Rule::fromJson(parse(R"({"id":12.9,"value":"MATCH,DIRECT"})"));
    QCOMPARE(rule, (Rule{.id = 12, .value = "MATCH,DIRECT"}));
    QCOMPARE(dumped(rule.toJson()), R"({"id":12,"value":"MATCH,DIRECT","order":null})");
    const Rule ordered{.id = 3, .value = "DOMAIN,a.com,DIRECT", .order = "a0"};
    QCOMPARE(Rule::fromJson(ordered.toJson()), ordered);
    // The value text is printed unquoted, commas included.
    QCOMPARE(ordered.toString(), "Rule(id: 3, value: DOMAIN,a.com,DIRECT, order: a0)");
    // id is required and must be a number, and value may not be null.
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Rule::fromJson(parse(R"({"value":"MATCH,DIRECT"})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Rule::fromJson(parse(R"({"id":1,"value":null})")));
    QVERIFY_THROWS_EXCEPTION(RecordReadError, Rule::fromJson(parse(R"({"id":"1","value":"MATCH,DIRECT"})")));
}

ORVANE_QTEST_APPLESS_MAIN(tst_rules, RulesTest)
#include "tst_rules.moc"
