#include "net/routing/rule_provider.h"

#include "support/engine_fixture.h"
#include "support/external_daemon.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

RuleProvider provider(nlohmann::json definition)
{
    return RuleProvider(ruleProviderConfig("p", definition));
}

bool matchesHost(const RuleProvider &p, const std::string &host)
{
    Metadata m;
    m.host = host;
    MatchContext context(m, nullptr, false);
    return p.match(context, false, true) == Match::yes;
}

} // namespace

TEST(RuleProvider, ReadsYamlAndTextContent)
{
    auto yaml = "# comment\npayload:\n  - '+.a.example'\n  - \"b.example\"\n  - c.example\n";
    EXPECT_EQ(RuleProvider::parseEntries(yaml, tamsk::config::RuleFormat::Yaml),
              (std::vector<std::string>{"+.a.example", "b.example", "c.example"}));
    EXPECT_EQ(RuleProvider::parseEntries("# c\n\n x.example \r\ny.example", tamsk::config::RuleFormat::Text),
              (std::vector<std::string>{"x.example", "y.example"}));
    EXPECT_THROW(RuleProvider::parseEntries("payload: [unclosed", tamsk::config::RuleFormat::Yaml), std::exception);
    EXPECT_THROW(RuleProvider::parseEntries("other: 1", tamsk::config::RuleFormat::Yaml), std::exception);
}

TEST(RuleProvider, SwapsContentOnLoad)
{
    auto p = provider({{"type", "file"}, {"behavior", "domain"}, {"format", "text"}, {"path", "x.txt"}});
    EXPECT_FALSE(matchesHost(p, "a.example"));
    EXPECT_FALSE(p.updatedAt());
    p.load("+.a.example\n");
    EXPECT_TRUE(matchesHost(p, "x.a.example"));
    EXPECT_EQ(p.count(), 1u);
    p.load("b.example\n");
    EXPECT_FALSE(matchesHost(p, "x.a.example"));
    EXPECT_TRUE(matchesHost(p, "b.example"));
    EXPECT_TRUE(p.updatedAt());
    auto info = p.info();
    EXPECT_EQ(info["name"], "p");
    EXPECT_EQ(info["vehicle-type"], "File");
    EXPECT_EQ(info["count"], 1);
    EXPECT_EQ(info["path"], "x.txt");
}

TEST(RuleProvider, ClassicalAndAddressBehaviours)
{
    auto classical = provider({{"type", "inline"},
                               {"behavior", "classical"},
                               {"payload", {"DOMAIN-SUFFIX,c.example", "IP-CIDR,10.0.0.0/8,no-resolve"}}});
    EXPECT_TRUE(matchesHost(classical, "x.c.example"));
    EXPECT_FALSE(matchesHost(classical, "x.d.example"));

    auto cidr =
        provider({{"type", "inline"}, {"behavior", "ipcidr"}, {"payload", {"192.168.0.0/16", "2001:db8::/32"}}});
    Metadata m;
    m.destinationIp = asio::ip::make_address("192.168.7.7");
    MatchContext context(m, nullptr, false);
    EXPECT_EQ(cidr.match(context, false, true), Match::yes);
    Metadata named;
    named.host = "nas.example";
    MatchContext namedContext(named, nullptr, false);
    EXPECT_EQ(cidr.match(namedContext, false, false), Match::needIp);
    EXPECT_EQ(cidr.match(namedContext, false, true), Match::no);
    EXPECT_THROW(provider({{"type", "inline"}, {"behavior", "ipcidr"}, {"payload", {"not-an-address"}}}),
                 std::exception);
}

TEST(RuleProvider, DefinitionsAreChecked)
{
    for (auto bad : std::vector<nlohmann::json>{
             {{"type", "ftp"}, {"behavior", "domain"}},
             {{"type", "http"}, {"behavior", "domain"}},
             {{"type", "file"}, {"behavior", "domain"}},
             {{"type", "inline"}, {"behavior", "domain"}},
             {{"type", "file"}, {"behavior", "geo"}, {"path", "a"}},
             {{"type", "file"}, {"behavior", "domain"}, {"path", "a"}, {"format", "mrs"}},
             {{"type", 3}, {"behavior", "domain"}},
         })
        EXPECT_THROW(RuleProvider(ruleProviderConfig("p", bad)), std::exception) << bad.dump();
}
