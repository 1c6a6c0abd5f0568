/*
 * Checks parseRuleLine. It splits a line into type, payload, target and options with surrounding
 * spaces trimmed, and nests AND/OR/NOT members. With a second argument of false it reads lines
 * that have no target, and it throws on malformed lines.
 */
#include "net/routing/rule_syntax.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsk::net;

TEST(RuleSyntax, SplitsRuleLines)
{
    struct Case
    {
        std::string line;
        std::string type, payload, target;
        std::vector<std::string> options;
    };
    // Fields after the target become options in order. MATCH gets an empty payload, and a logical
    // rule keeps its whole parenthesised member list as the payload.
    for (const auto &c : std::vector<Case>{
             {"DOMAIN-SUFFIX,example.com,DIRECT", "DOMAIN-SUFFIX", "example.com", "DIRECT", {}},
             {" IP-CIDR , 10.0.0.0/8 , Proxy , no-resolve ", "IP-CIDR", "10.0.0.0/8", "Proxy", {"no-resolve"}},
             {"IP-CIDR,10.0.0.0/8,Proxy,src,no-resolve", "IP-CIDR", "10.0.0.0/8", "Proxy", {"src", "no-resolve"}},
             {"MATCH,Final", "MATCH", "", "Final", {}},
             {"RULE-SET,ads,REJECT", "RULE-SET", "ads", "REJECT", {}},
             {"AND,((DOMAIN,a.example),(NETWORK,tcp)),Proxy", "AND", "((DOMAIN,a.example),(NETWORK,tcp))", "Proxy", {}},
         }) {
        auto term = parseRuleLine(c.line, true);
        EXPECT_EQ(term.type, c.type) << c.line;
        EXPECT_EQ(term.payload, c.payload) << c.line;
        EXPECT_EQ(term.target, c.target) << c.line;
        EXPECT_EQ(term.options, c.options) << c.line;
    }
}

TEST(RuleSyntax, NestsLogicalRules)
{
    auto term = parseRuleLine("OR,((AND,((DOMAIN-SUFFIX,a.example),(DST-PORT,443))),(NOT,((NETWORK,udp)))),Proxy", true);
    ASSERT_EQ(term.members.size(), 2u);
    EXPECT_EQ(term.members[0].type, "AND");
    ASSERT_EQ(term.members[0].members.size(), 2u);
    EXPECT_EQ(term.members[0].members[1].type, "DST-PORT");
    EXPECT_EQ(term.members[0].members[1].payload, "443");
    EXPECT_EQ(term.members[1].type, "NOT");
    EXPECT_EQ(term.members[1].members[0].payload, "udp");
    EXPECT_EQ(term.target, "Proxy");
}

TEST(RuleSyntax, ReadsLinesWithoutTargets)
{
    // With false, the field after the payload is read as an option, not as a target.
    auto term = parseRuleLine("IP-CIDR,1.2.3.0/24,no-resolve", false);
    EXPECT_EQ(term.payload, "1.2.3.0/24");
    EXPECT_TRUE(term.target.empty());
    EXPECT_TRUE(term.hasOption("no-resolve"));
}

TEST(RuleSyntax, RefusesBrokenLines)
{
    // Missing fields, an empty payload, and MATCH without a target all throw. So do a member list
    // lacking its outer parentheses, unbalanced parentheses, NOT with two members, and AND with no
    // target.
    for (std::string bad : {"", "DOMAIN", "DOMAIN,a.example", "DOMAIN,,DIRECT", "MATCH", "AND,(DOMAIN,a),Proxy",
                            "AND,((DOMAIN,a),Proxy", "NOT,((DOMAIN,a),(DOMAIN,b)),Proxy", "AND,((DOMAIN,a))"})
        EXPECT_THROW(parseRuleLine(bad, true), std::exception) << bad;
}
