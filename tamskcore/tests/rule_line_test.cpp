#include "config/rule_line.h"

#include <gtest/gtest.h>

using namespace tamsk::config;

TEST(RuleLine, SplitsTypePayloadTargetAndFlags)
{
    const struct
    {
        const char *line;
        RuleKind kind;
        const char *payload;
        const char *target;
        bool noResolve;
        bool src;
    } cases[] = {
        {"DOMAIN-SUFFIX,example.com,DIRECT", RuleKind::DomainSuffix, "example.com", "DIRECT", false, false},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleKind::IpCidr, "10.0.0.0/8", "DIRECT", true, false},
        {"IP-CIDR6,2001:db8::/32,Proxy,no-resolve,src", RuleKind::IpCidr6, "2001:db8::/32", "Proxy", true, true},
        {"MATCH,Proxy", RuleKind::Match, "", "Proxy", false, false},
        {"RULE-SET,ads,REJECT", RuleKind::RuleSet, "ads", "REJECT", false, false},
        {"AND,((DOMAIN,a.com),(NETWORK,UDP)),Proxy", RuleKind::And, "((DOMAIN,a.com),(NETWORK,UDP))", "Proxy", false,
         false},
        {"NOT,((DST-PORT,443)),DIRECT", RuleKind::Not, "((DST-PORT,443))", "DIRECT", false, false},
        {"SUB-RULE,(NETWORK,tcp),web", RuleKind::SubRule, "(NETWORK,tcp)", "web", false, false},
        {"DOMAIN,srcdomain.com,group-no-resolve", RuleKind::Domain, "srcdomain.com", "group-no-resolve", false, false},
        {"DST-PORT,80/443/8000-9000,Proxy", RuleKind::DstPort, "80/443/8000-9000", "Proxy", false, false},
        {" IP-CIDR , 10.0.0.0/8 , Proxy , no-resolve ", RuleKind::IpCidr, "10.0.0.0/8", "Proxy", true, false},
        {"IP-CIDR,10.0.0.0/8,Proxy,src,no-resolve", RuleKind::IpCidr, "10.0.0.0/8", "Proxy", true, true},
        {"MATCH,Final", RuleKind::Match, "", "Final", false, false},
        {"DOMAIN-REGEX, ^a{1 , 2}$ ,b,Proxy", RuleKind::DomainRegex, "^a{1,2}$,b", "Proxy", false, false},
        {"DOMAIN-REGEX,^a,src,b$,Proxy", RuleKind::DomainRegex, "^a,b$", "Proxy", false, true},
        {"AND,((DOMAIN,a.example),(NETWORK,tcp)),Proxy", RuleKind::And, "((DOMAIN,a.example),(NETWORK,tcp))", "Proxy",
         false, false},
    };
    for (const auto &c : cases) {
        const auto parsed = parseRuleLine(c.line);
        ASSERT_TRUE(parsed) << c.line << ": " << parsed.fault();
        EXPECT_EQ(parsed->kind, c.kind) << c.line;
        EXPECT_EQ(parsed->payload, c.payload) << c.line;
        EXPECT_EQ(parsed->target, c.target) << c.line;
        EXPECT_EQ(parsed->noResolve, c.noResolve) << c.line;
        EXPECT_EQ(parsed->src, c.src) << c.line;
    }
}

TEST(RuleLine, RefusesMalformedLines)
{
    const char *faulty[] = {
        "",
        "MATCH",
        "no-resolve,src",
        "domain,example.com,DIRECT",
        "MATCH,extra,Proxy",
        "IP-CIDR,10.0.0.300/8,DIRECT",
        "IP-CIDR,10.0.0.0/33,DIRECT",
        "IP-ASN,AS13335,DIRECT",
        "DST-PORT,9000-8000,DIRECT",
        "NETWORK,icmp,DIRECT",
        "DSCP,64,DIRECT",
        "DOMAIN,,DIRECT",
        "DOMAIN,example.com,",
        "AND,(DOMAIN,a.com),Proxy",
        "AND,((DOMAIN,a.com),(NETWORK,UDP),Proxy",
        "NOT,((DOMAIN,a.com),(DOMAIN,b.com)),Proxy",
        "OR,((BOGUS,a.com)),Proxy",
        "OR,((MATCH)),Proxy",
        "DOMAIN",
        "DOMAIN,a.example",
        "AND,((DOMAIN,a),Proxy",
        "AND,((DOMAIN,a))",
    };
    for (const auto *line : faulty) {
        const auto parsed = parseRuleLine(line);
        EXPECT_FALSE(parsed) << line;
        EXPECT_FALSE(parsed.fault().empty()) << line;
    }
}

TEST(RuleLine, NestsLogicalRules)
{
    const auto parsed =
        parseRuleLine("OR,((AND,((DOMAIN-SUFFIX,a.example),(DST-PORT,443))),(NOT,((NETWORK,udp)))),Proxy");
    ASSERT_TRUE(parsed) << parsed.fault();
    const auto &rule = *parsed;
    ASSERT_EQ(rule.conditions.size(), 2u);
    EXPECT_EQ(rule.conditions[0].kind, RuleKind::And);
    ASSERT_EQ(rule.conditions[0].conditions.size(), 2u);
    EXPECT_EQ(rule.conditions[0].conditions[1].kind, RuleKind::DstPort);
    EXPECT_EQ(rule.conditions[0].conditions[1].payload, "443");
    EXPECT_EQ(rule.conditions[1].kind, RuleKind::Not);
    EXPECT_EQ(rule.conditions[1].conditions[0].payload, "udp");
    EXPECT_EQ(rule.target, "Proxy");
}

TEST(RuleLine, ReadsLinesWithoutTargets)
{
    const auto parsed = parseRuleCondition("IP-CIDR,1.2.3.0/24,no-resolve");
    ASSERT_TRUE(parsed) << parsed.fault();
    EXPECT_EQ(parsed->payload, "1.2.3.0/24");
    EXPECT_TRUE(parsed->target.empty());
    EXPECT_TRUE(parsed->noResolve);
    EXPECT_FALSE(parseRuleCondition("MATCH"));
    EXPECT_FALSE(parseRuleCondition("BOGUS,x"));
}
