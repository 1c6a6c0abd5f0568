/*
 * Compiles rule lines with RuleSet::compile and checks that RuleSet::match picks the earliest
 * matching rule in written order. The checks cover each rule type, logical rules, rule providers
 * and process lookup. The route helper drives the address protocol: when a match stops with
 * needIp, the caller fills the destination address, or leaves it unset to model a failed lookup.
 * It then sets resolveAttempted and resumes from the returned index. Several tests compare
 * stepCount with size to show that runs of domain and prefix rules compile into shared indexed
 * steps without changing which rule wins.
 */
#include "net/routing/rule_provider.h"
#include "net/routing/rule_set.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// Each case overrides only the fields it tests; host and ip both start empty, so a case normally
// gives one of them.
struct Probe
{
    std::string host;
    std::string ip;
    // Port 443 lies outside every DST-PORT range used below (8000-8100, 9999, 22, 25), so port
    // rules match only when a case sets the port.
    std::uint16_t port = 443;
    Network network = Network::tcp;
    std::string source = "192.168.1.20";
    // 50000 differs from the SRC-PORT value 1234 used below.
    std::uint16_t sourcePort = 50000;
    // 7890 differs from the IN-PORT value 7891, so IN-PORT matches only when a case sets 7891.
    std::uint16_t inboundPort = 7890;
};

// The destination address is set only when the probe gives one, so a host-only probe reaches
// address rules with no address and must go through resolution. make_address throws on a string it
// cannot parse.
Metadata metadata(const Probe &p)
{
    Metadata m;
    m.host = p.host;
    if (!p.ip.empty())
        m.destinationIp = asio::ip::make_address(p.ip);
    m.destinationPort = p.port;
    m.network = p.network;
    m.sourceIp = asio::ip::make_address(p.source);
    m.sourcePort = p.sourcePort;
    m.inboundPort = p.inboundPort;
    return m;
}

// The target of the first matching rule ("" for none); address needs are answered with `resolved` (empty:
// resolution fails).
std::string route(const RuleSet &rules, Probe probe, const std::string &resolved = "")
{
    auto m = metadata(probe);
    // The rounds below write m.destinationIp after this point and expect the next match to see the
    // new address.
    MatchContext context(m, nullptr, false);
    std::size_t from = 0;
    // Each round either returns or resumes after one resolution; "loop" means match asked for an
    // address again after resolveAttempted was set, which no test expects.
    for (int round = 0; round < 3; ++round) {
        auto outcome = rules.match(context, from);
        if (outcome.kind == RuleSet::Outcome::Kind::matched)
            return rules.rule(outcome.index).target;
        if (outcome.kind == RuleSet::Outcome::Kind::none)
            return "";
        if (!resolved.empty())
            m.destinationIp = asio::ip::make_address(resolved);
        context.resolveAttempted = true;
        // Resuming at the needIp index keeps rules before it from being evaluated twice.
        from = outcome.index;
    }
    return "loop";
}

std::shared_ptr<const RuleSet> compile(const std::vector<std::string> &lines, RuleCompileEnvironment environment = {})
{
    return RuleSet::compile(ruleLines(lines), environment);
}

} // namespace

TEST(RuleSet, MatchesEachRuleType)
{
    // Each rule has its own target, and MATCH,Final catches every probe that no earlier rule
    // takes.
    auto rules = compile({
        "DOMAIN,exact.example,Exact",
        "DOMAIN-SUFFIX,suffix.example,Suffix",
        "DOMAIN-KEYWORD,keyword,Keyword",
        "DOMAIN-REGEX,^re[0-9]+\\.example$,Regex",
        "IP-CIDR,10.0.0.0/8,Cidr,no-resolve",
        "IP-CIDR6,2001:db8::/32,Cidr6,no-resolve",
        "IP-SUFFIX,0.0.0.77/8,Suffix8,no-resolve",
        "SRC-IP-CIDR,172.16.0.0/12,SourceCidr",
        "DST-PORT,8000-8100/9999,DstPort",
        "SRC-PORT,1234,SrcPort",
        "IN-PORT,7891,InPort",
        "NETWORK,udp,Udp",
        "GEOIP,LAN,Lan,no-resolve",
        "MATCH,Final",
    });
    struct Case
    {
        Probe probe;
        std::string target;
    };
    for (const auto &c : std::vector<Case>{
             {{.host = "exact.example"}, "Exact"},
             {{.host = "a.exact.example"}, "Final"},
             {{.host = "suffix.example"}, "Suffix"},
             {{.host = "deep.a.suffix.example"}, "Suffix"},
             {{.host = "notsuffix.example"}, "Final"},
             {{.host = "has-keyword-in.it"}, "Keyword"},
             {{.host = "re42.example"}, "Regex"},
             {{.host = "re.example"}, "Final"},
             {{.ip = "10.2.3.4"}, "Cidr"},
             {{.ip = "::ffff:10.2.3.4"}, "Cidr"},
             {{.ip = "2001:db8::9"}, "Cidr6"},
             {{.ip = "8.8.8.77"}, "Suffix8"},
             {{.ip = "8.8.8.78"}, "Final"},
             {{.ip = "8.8.8.8", .source = "172.20.0.5"}, "SourceCidr"},
             {{.ip = "8.8.8.8", .port = 8050}, "DstPort"},
             {{.ip = "8.8.8.8", .port = 9999}, "DstPort"},
             {{.ip = "8.8.8.8", .sourcePort = 1234}, "SrcPort"},
             {{.ip = "8.8.8.8", .inboundPort = 7891}, "InPort"},
             {{.ip = "8.8.8.8", .network = Network::udp}, "Udp"},
             {{.ip = "192.168.3.3"}, "Lan"},
             {{.ip = "8.8.4.4"}, "Final"},
         })
        EXPECT_EQ(route(*rules, c.probe), c.target) << c.probe.host << c.probe.ip;
}

TEST(RuleSet, ResolvesOnlyWhenAnAddressRuleIsReached)
{
    auto rules = compile({"DOMAIN-SUFFIX,direct.example,Direct", "IP-CIDR,10.0.0.0/8,Inside,no-resolve",
                          "IP-CIDR,10.0.0.0/8,Resolved", "MATCH,Final"});
    // direct.example matches rule 0 before any address rule is reached, so no address is needed.
    auto m = metadata({.host = "direct.example"});
    MatchContext context(m, nullptr, false);
    EXPECT_EQ(rules->match(context).kind, RuleSet::Outcome::Kind::matched);

    // no-resolve passes a domain by; the next address rule asks for the address.
    auto other = metadata({.host = "app.example"});
    MatchContext otherContext(other, nullptr, false);
    auto outcome = rules->match(otherContext);
    EXPECT_EQ(outcome.kind, RuleSet::Outcome::Kind::needIp);
    // Index 2 is the first address rule without no-resolve; rule 1 was skipped because the probe
    // has no address.
    EXPECT_EQ(outcome.index, 2u);
    EXPECT_EQ(route(*rules, {.host = "app.example"}, "10.1.1.1"), "Resolved");
    EXPECT_EQ(route(*rules, {.host = "app.example"}, "8.8.8.8"), "Final");
    EXPECT_EQ(route(*rules, {.host = "app.example"}), "Final") << "a failed lookup moves on";
}

TEST(RuleSet, EvaluatesLogicalRules)
{
    auto rules = compile({
        "AND,((DOMAIN-SUFFIX,a.example),(NETWORK,tcp)),TcpOnA",
        "OR,((DST-PORT,22),(DOMAIN,ssh.example)),Ssh",
        "NOT,((DOMAIN-SUFFIX,internal.example)),NotInternal",
        "MATCH,Internal",
    });
    EXPECT_EQ(route(*rules, {.host = "x.a.example"}), "TcpOnA");
    // Over UDP the AND fails; port 443 and host x.a.example miss the OR; the host is not under
    // internal.example, so the NOT holds.
    EXPECT_EQ(route(*rules, {.host = "x.a.example", .network = Network::udp}), "NotInternal");
    EXPECT_EQ(route(*rules, {.host = "ssh.example"}), "Ssh");
    // Port 22 satisfies the OR, which comes before the NOT that would reject this host.
    EXPECT_EQ(route(*rules, {.host = "h.internal.example", .port = 22}), "Ssh");
    // The host is under internal.example, so the NOT fails and MATCH takes it.
    EXPECT_EQ(route(*rules, {.host = "h.internal.example"}), "Internal");
}

// Consecutive domain and prefix rules are indexed, yet the first rule in the written order still wins.
TEST(RuleSet, IndexedRunsKeepFirstMatchOrder)
{
    auto rules = compile({
        "DOMAIN-SUFFIX,example.com,First",
        "DOMAIN,www.example.com,Second",
        "DOMAIN-SUFFIX,www.example.com,Third",
        "DOMAIN-SUFFIX,org,Fourth",
        "DOMAIN-KEYWORD,zzz,Keyword",
        "DOMAIN,zzz.example.net,AfterKeyword",
        "DOMAIN-SUFFIX,example.net,NetA",
        "DOMAIN-SUFFIX,b.example.net,NetB",
        "DOMAIN-SUFFIX,c.example.net,NetC",
        "IP-CIDR,10.0.0.0/8,Wide,no-resolve",
        "IP-CIDR,10.1.0.0/16,Narrow,no-resolve",
        "IP-CIDR,11.0.0.0/8,Other,no-resolve",
        "IP-CIDR6,2001:db8::/32,V6,no-resolve",
        "MATCH,Final",
    });
    // Fewer steps than rules shows that adjacent rules were merged into indexed steps.
    EXPECT_LT(rules->stepCount(), rules->size());
    EXPECT_EQ(route(*rules, {.host = "www.example.com"}), "First");
    EXPECT_EQ(route(*rules, {.host = "a.org"}), "Fourth");
    // The keyword rule sits between two indexed runs and precedes AfterKeyword, so it wins.
    EXPECT_EQ(route(*rules, {.host = "zzz.example.net"}), "Keyword");
    EXPECT_EQ(route(*rules, {.host = "x.b.example.net"}), "NetA");
    EXPECT_EQ(route(*rules, {.ip = "10.1.2.3"}), "Wide");
    EXPECT_EQ(route(*rules, {.ip = "2001:db8::1"}), "V6");
}

// Domain and prefix rules in alternation, each kind one index: the earliest rule in the written order still
// wins across kinds, address needs included, and matching resumes past a hit (as after a target that cannot
// carry UDP) at the next rule with the same domain or prefix.
TEST(RuleSet, MixedKindsKeepFirstMatchOrder)
{
    auto rules = compile({
        "DOMAIN-SUFFIX,a.example,A1",               // 0
        "IP-CIDR,10.0.0.0/8,Net10,no-resolve",      // 1
        "DOMAIN,www.b.example,B1",                  // 2
        "SRC-IP-CIDR,192.168.9.0/24,FromLan",       // 3
        "DOMAIN-SUFFIX,b.example,B2",               // 4
        "IP-CIDR,10.1.0.0/16,Net10-1,no-resolve",   // 5
        "DOMAIN-KEYWORD,kw,Keyword",                // 6
        "DOMAIN-SUFFIX,a.example,A2",               // 7
        "IP-CIDR,172.16.0.0/12,Resolved",           // 8
        "DOMAIN-SUFFIX,late.example,Late",          // 9
        "IP-CIDR6,2001:db8::/32,V6,no-resolve",     // 10
        "IP-CIDR,10.0.0.0/8,Net10Again,no-resolve", // 11
        "MATCH,Final",                              // 12
    });
    EXPECT_EQ(rules->stepCount(), 6u) << "one domain index, three prefix tables, two single rules";
    struct Case
    {
        Probe probe;
        std::size_t from;
        std::string resolved;
        std::string target;
    };
    for (const auto &c : std::vector<Case>{
             {{.host = "x.a.example"}, 0, "", "A1"},
             {{.host = "x.a.example"}, 1, "", "A2"},
             {{.host = "x.a.example"}, 8, "", "Final"},
             {{.host = "www.b.example"}, 0, "", "B1"},
             {{.host = "www.b.example"}, 3, "", "B2"},
             {{.host = "x.b.example", .source = "192.168.9.7"}, 0, "", "FromLan"},
             {{.host = "kw.b.example"}, 0, "", "B2"},
             {{.host = "kw.example"}, 0, "", "Keyword"},
             {{.ip = "10.1.2.3"}, 0, "", "Net10"},
             {{.ip = "10.1.2.3"}, 2, "", "Net10-1"},
             {{.ip = "10.9.9.9"}, 2, "", "Net10Again"},
             {{.ip = "2001:db8::1"}, 0, "", "V6"},
             {{.host = "x.late.example"}, 0, "172.16.0.1", "Resolved"},
             {{.host = "x.late.example"}, 0, "8.8.8.8", "Late"},
             {{.host = "x.late.example"}, 0, "", "Late"},
             {{.host = "other.example"}, 0, "10.2.2.2", "Net10Again"}, // no-resolve rules take a resolved address
             {{.host = "other.example"}, 0, "8.8.8.8", "Final"},
         }) {
        auto m = metadata(c.probe);
        MatchContext context(m, nullptr, false);
        std::size_t from = c.from;
        std::string target = "loop";
        for (int round = 0; round < 3; ++round) {
            auto outcome = rules->match(context, from);
            if (outcome.kind == RuleSet::Outcome::Kind::needIp) {
                // Every case that needs an address stops at rule 8, the first address rule without
                // no-resolve at or after its start.
                EXPECT_EQ(outcome.index, 8u) << "the first address rule that resolves";
                if (!c.resolved.empty())
                    m.destinationIp = asio::ip::make_address(c.resolved);
                context.resolveAttempted = true;
                from = outcome.index;
                continue;
            }
            // When no rule matches, the target is empty.
            target = outcome.kind == RuleSet::Outcome::Kind::matched ? rules->rule(outcome.index).target : "";
            break;
        }
        EXPECT_EQ(target, c.target) << c.probe.host << c.probe.ip << " from " << c.from;
    }
}

// A large list that alternates kinds compiles to one matcher per kind, not one per rule.
TEST(RuleSet, HundredThousandAlternatingRulesCompileToOneStepPerKind)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 50000; ++i) {
        lines.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".example,D" + std::to_string(i));
        // Rule i covers 10.(i/256%256).(i%256).0/24, so each of the 50,000 domain rules is
        // followed by a distinct /24.
        lines.push_back("IP-CIDR,10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".0/24,C" +
                        std::to_string(i) + ",no-resolve");
    }
    lines.push_back("MATCH,Final");
    auto rules = compile(lines);
    // Three steps: one domain index and one prefix table for the alternating kinds, plus the MATCH
    // rule.
    EXPECT_EQ(rules->stepCount(), 3u);
    EXPECT_EQ(route(*rules, {.host = "cdn.site49999.example"}), "D49999");
    // 195*256+79 = 49999, the rule whose /24 is 10.195.79.0.
    EXPECT_EQ(route(*rules, {.ip = "10.195.79.1"}), "C" + std::to_string(195 * 256 + 79));
    // Rules stop at site49999, and suffix matching is by whole labels, so site50000.example
    // reaches Final.
    EXPECT_EQ(route(*rules, {.host = "site50000.example"}), "Final");
}

TEST(RuleSet, HundredThousandSuffixRulesCompileToOneStep)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 100000; ++i)
        lines.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".example,T" + std::to_string(i % 7));
    // This repeats an earlier suffix with another target; the earlier rule comes first, so this
    // one is expected never to win.
    lines.push_back("DOMAIN-SUFFIX,site5.example,Never");
    lines.push_back("MATCH,Final");
    auto rules = compile(lines);
    // All 100,001 suffix rules, the repeat included, form one step; MATCH is the second.
    EXPECT_EQ(rules->stepCount(), 2u);
    // 99999 % 7 = 4, so the expected target is T4.
    EXPECT_EQ(route(*rules, {.host = "cdn.site99999.example"}), "T" + std::to_string(99999 % 7));
    EXPECT_EQ(route(*rules, {.host = "site5.example"}), "T5");
    EXPECT_EQ(route(*rules, {.host = "site100000.example"}), "Final");
}

TEST(RuleSet, ConsultsRuleProviders)
{
    auto domains = std::make_shared<RuleProvider>(
        ruleProviderConfig("ads", {{"type", "inline"}, {"behavior", "domain"}, {"payload", {"+.ads.example"}}}));
    auto cidrs = std::make_shared<RuleProvider>(
        ruleProviderConfig("lan", {{"type", "inline"}, {"behavior", "ipcidr"}, {"payload", {"10.0.0.0/8"}}}));
    auto classical = std::make_shared<RuleProvider>(ruleProviderConfig(
        "mix", {{"type", "inline"}, {"behavior", "classical"}, {"payload", {"DST-PORT,25", "DOMAIN,mail.example"}}}));
    RuleCompileEnvironment environment;
    environment.providers = [&](const std::string &name) -> std::shared_ptr<const RuleSetSource> {
        if (name == "ads")
            return domains;
        if (name == "lan")
            return cidrs;
        if (name == "mix")
            return classical;
        return nullptr;
    };
    auto rules = compile({"RULE-SET,ads,Block", "RULE-SET,mix,Mail", "RULE-SET,lan,Lan", "MATCH,Final"}, environment);
    EXPECT_EQ(route(*rules, {.host = "x.ads.example"}), "Block");
    EXPECT_EQ(route(*rules, {.host = "mail.example"}), "Mail");
    // The classical provider's DST-PORT,25 matches on port alone, with no host.
    EXPECT_EQ(route(*rules, {.ip = "8.8.8.8", .port = 25}), "Mail");
    // The ipcidr provider needs an address for a host-only probe, so route supplies 10.0.0.2.
    EXPECT_EQ(route(*rules, {.host = "nas.example"}, "10.0.0.2"), "Lan");
    EXPECT_EQ(route(*rules, {.host = "nas.example"}, "8.8.8.8"), "Final");
    EXPECT_THROW(compile({"RULE-SET,missing,X"}, environment), std::exception);
}

TEST(RuleSet, FindsTheProcessBehindALocalConnection)
{
    asio::io_context io;
    // Port 0 lets the system choose a free loopback port.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(io);
    // A real local connection is made, so the client's local port is owned by this test process.
    client.connect(acceptor.local_endpoint());
    auto local = client.local_endpoint();

    auto rules =
        compile({"PROCESS-NAME,tamskcore_net_unit_test,Self", "PROCESS-NAME,someone-else,Other", "MATCH,Final"});
    // The source port is the client socket's port, so the process behind the connection is this
    // test binary.
    auto m = metadata({.ip = "127.0.0.1", .source = "127.0.0.1", .sourcePort = local.port()});
    MatchContext context(m, nullptr, true);
    auto outcome = rules->match(context);
    ASSERT_EQ(outcome.kind, RuleSet::Outcome::Kind::matched);
    EXPECT_EQ(rules->rule(outcome.index).target, "Self");
    // Matching a PROCESS-NAME rule also records the process name and path in the metadata.
    EXPECT_EQ(m.process, "tamskcore_net_unit_test");
    EXPECT_FALSE(m.processPath.empty());
}

TEST(RuleSet, RefusesUnknownTypesAndBadPayloads)
{
    // Each line should fail to compile: an unknown type, a /33 IPv4 prefix, a non-numeric port, an
    // unknown network, an invalid regex, and MATCH inside AND.
    for (std::string bad : {"UNKNOWN,x,DIRECT", "IP-CIDR,10.0.0.0/33,X", "DST-PORT,abc,X", "NETWORK,icmp,X",
                            "DOMAIN-REGEX,([,X", "AND,((MATCH,)),X"})
        EXPECT_THROW(compile({bad}), std::exception) << bad;
    std::vector<std::string> warnings;
    RuleCompileEnvironment environment;
    environment.warnings = &warnings;
    // GEOSITE compiles with a single warning instead of throwing, and the host a.cn still falls
    // through to Final.
    auto rules = compile({"GEOSITE,cn,Direct", "MATCH,Final"}, environment);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(route(*rules, {.host = "a.cn"}), "Final");
}
