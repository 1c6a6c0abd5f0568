/*
 * Checks the routing indexes. DomainRuleIndex and CidrTable map a host name or an address to the
 * lowest rule number that covers it, optionally counting only numbers from a minimum up. DomainSet
 * answers membership for wildcard domain patterns, and Cidr parses prefixes and tests addresses
 * against them. The minimum lets matching resume past a rule already tried, so rules sharing one
 * key must all be kept.
 */
#include "net/routing/cidr_table.h"
#include "net/routing/domain_index.h"

#include <gtest/gtest.h>

using namespace tamsk::net;

namespace {
asio::ip::address ip(const char *text)
{
    // make_address throws on text that is not an address, so a bad literal fails with an
    // exception.
    return asio::ip::make_address(text);
}
} // namespace

TEST(DomainRuleIndex, ReturnsTheEarliestCoveringRule)
{
    DomainRuleIndex index;
    index.addSuffix("example.com", 5);
    index.addExact("www.example.com", 7);
    index.addSuffix("www.example.com", 2);
    index.addSuffix("com", 9);
    EXPECT_EQ(index.lowest("www.example.com"), 2u);
    EXPECT_EQ(index.lowest("a.www.example.com"), 2u);
    EXPECT_EQ(index.lowest("mail.example.com"), 5u);
    EXPECT_EQ(index.lowest("example.com"), 5u);
    // Suffixes match on label boundaries, so badexample.com falls only under com.
    EXPECT_EQ(index.lowest("badexample.com"), 9u);
    EXPECT_EQ(index.lowest("example.org"), std::nullopt);
    // With minimum 3 the remaining candidates are 5, 7 and 9, giving 5; with 8 only 9 is left.
    EXPECT_EQ(index.lowest("www.example.com", 3), 5u);
    EXPECT_EQ(index.lowest("www.example.com", 8), 9u);
}

// Matching that resumes past a hit finds the next rule with the same domain or prefix.
TEST(DomainRuleIndex, KeepsLaterRulesWithTheSameKey)
{
    DomainRuleIndex domains;
    domains.addSuffix("a.example", 6);
    domains.addSuffix("a.example", 1);
    domains.addExact("x.a.example", 4);
    // Case and a leading dot are ignored, so this is a fourth rule on the same suffix.
    domains.addSuffix(".A.Example", 9);
    // x.a.example is covered by rules 1, 4, 6 and 9, and each minimum returns the first of these
    // at or above it.
    for (auto [minimum, expected] : std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>>{
             {0, 1}, {2, 4}, {5, 6}, {7, 9}, {10, std::nullopt}})
        EXPECT_EQ(domains.lowest("x.a.example", minimum), expected) << minimum;

    CidrTable prefixes;
    prefixes.add(*Cidr::parse("10.0.0.0/8"), 7);
    prefixes.add(*Cidr::parse("10.9.9.9/8"), 3);
    EXPECT_EQ(prefixes.size(), 1u);
    EXPECT_EQ(prefixes.lowest(ip("10.1.1.1")), 3u);
    EXPECT_EQ(prefixes.lowest(ip("10.1.1.1"), 4), 7u);
    EXPECT_EQ(prefixes.lowest(ip("10.1.1.1"), 8), std::nullopt);
}

TEST(DomainSet, HonoursTheWildcardForms)
{
    DomainSet set;
    // "+." matches the name and every subdomain, a leading dot matches subdomains only, and "*."
    // matches exactly one extra label.
    for (auto p : {"exact.example", "+.plus.example", ".dot.example", "*.star.example"})
        set.add(p);
    struct Case
    {
        const char *host;
        bool in;
    };
    for (auto c : std::vector<Case>{{"exact.example", true},
                                    {"a.exact.example", false},
                                    {"plus.example", true},
                                    {"a.b.plus.example", true},
                                    {"dot.example", false},
                                    {"a.b.dot.example", true},
                                    {"star.example", false},
                                    {"a.star.example", true},
                                    {"a.b.star.example", false},
                                    {"other.example", false}})
        EXPECT_EQ(set.contains(c.host), c.in) << c.host;
    EXPECT_EQ(set.size(), 4u);
}

TEST(Cidr, ParsesPrefixesAndClearsHostBits)
{
    EXPECT_EQ(Cidr::parse("10.1.2.3/8")->network.to_string(), "10.0.0.0");
    EXPECT_EQ(Cidr::parse("10.1.2.3")->prefixLength, 32);
    EXPECT_EQ(Cidr::parse("2001:db8::1/32")->network.to_string(), "2001:db8::");
    // A v4-mapped prefix is stored as IPv4 with 96 taken off its length: 104 becomes 8.
    EXPECT_EQ(Cidr::parse("::ffff:10.0.0.0/104")->prefixLength, 8);
    for (auto bad : {"10.0.0.0/33", "10.0.0.0/-1", "10.0.0.0/", "nonsense/8", "2001:db8::/129"})
        EXPECT_FALSE(Cidr::parse(bad)) << bad;
    EXPECT_TRUE(Cidr::parse("0.0.0.0/0")->contains(ip("8.8.8.8")));
    // A prefix of one family never contains an address of the other.
    EXPECT_FALSE(Cidr::parse("0.0.0.0/0")->contains(ip("::1")));
}

TEST(CidrTable, FindsTheLowestValueAmongContainingPrefixes)
{
    CidrTable table;
    table.add(*Cidr::parse("10.0.0.0/8"), 4);
    table.add(*Cidr::parse("10.1.0.0/16"), 2);
    table.add(*Cidr::parse("10.1.2.3/32"), 9);
    table.add(*Cidr::parse("2001:db8::/32"), 1);
    EXPECT_EQ(table.lowest(ip("10.1.2.3")), 2u);
    EXPECT_EQ(table.lowest(ip("10.9.9.9")), 4u);
    EXPECT_EQ(table.lowest(ip("::ffff:10.1.0.1")), 2u);
    EXPECT_EQ(table.lowest(ip("2001:db8:1::5")), 1u);
    EXPECT_EQ(table.lowest(ip("11.0.0.1")), std::nullopt);
    // With minimum 3, both 9 and 4 qualify, and the lower, 4, is returned.
    EXPECT_EQ(table.lowest(ip("10.1.2.3"), 3), 4u);
    EXPECT_TRUE(table.contains(ip("10.200.0.1")));
    EXPECT_FALSE(table.contains(ip("2001:db9::1")));
}
