/*
 * Tests rule providers: parsing YAML and text lists, replacing content on load, classical and
 * address behaviours, rejecting bad definitions and, through a whole engine with a local HTTP
 * origin, how download failures and updates are logged. RuleListOrigin serves a one-entry list or
 * a 404, depending on its listing flag, and counts the requests, so a test can flip the outcome
 * between updates.
 */
#include "net/routing/rule_provider.h"

#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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
    // Only Match::yes counts as a match; needIp or any other answer reads as false.
    return p.match(context, false, true) == Match::yes;
}

// Serves one rule list ("a.example") at every path while `listing` holds, else "404 Not Found"; counts the requests.
class RuleListOrigin final : public TcpFixtureServer
{
public:
    explicit RuleListOrigin(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~RuleListOrigin() override
    {
        shutdown();
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + "/ads.txt";
    }

    std::atomic<bool> listing{false};
    std::atomic<int> requests{0};

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string data;
        // Content-Length 10 is exactly "a.example\n". The flag is read as each connection is
        // served, so flipping it changes only later requests.
        const std::string answer = listing ? "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\na.example\n"
                                           : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        // A request is counted only when answerHttpHead returns true.
        if (co_await answerHttpHead(socket, data, answer))
            ++requests;
    }
};

// A profile with the origin's list as an http provider, kept in `directory`.
nlohmann::json withListFrom(const RuleListOrigin &origin, const TempDir &directory)
{
    return {{"rules", {"MATCH,DIRECT"}},
            {"rule-providers",
             {{"ads",
               {{"type", "http"},
                {"behavior", "domain"},
                {"format", "text"},
                {"url", origin.url()},
                {"path", (directory.path() / "ads.txt").string()},
                {"interval", 3600}}}}}};
}

} // namespace

// The configuration applied again at once, as when the application starts the core and then sends its settings: the
// download under way for a provider taken over unchanged goes on, and its failure is told once.
TEST(RuleProviderUpdates, AFailedFirstDownloadIsToldOnceThoughTheConfigurationIsAppliedAgain)
{
    // Locals are destroyed in reverse order, so the engine stops before the log, the origin, the
    // fixture thread and the directory it writes into are gone.
    TempDir directory;
    FixtureThread fixtures;
    RuleListOrigin origin(fixtures.io());
    WarningLog log;
    EngineFixture proxy(withListFrom(origin, directory), nullptr, log.callbacks());
    // The same profile, applied again at once, must be accepted with an empty error text.
    EXPECT_EQ(proxy.apply(withListFrom(origin, directory)), "");
    ASSERT_TRUE(eventually([&] { return log.contains("[Provider] ads: "); })) << log.text();
    // A second download would have started with the second configuration.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(log.count("[Provider] ads: "), 1u) << log.text();
    EXPECT_EQ(origin.requests, 1);
}

// The log's counts agree with their noun.
TEST(RuleProviderUpdates, CountsEntriesInWords)
{
    TempDir directory;
    FixtureThread fixtures;
    RuleListOrigin origin(fixtures.io());
    WarningLog log(tamsk::config::LogLevel::Info);
    EngineFixture proxy(withListFrom(origin, directory), nullptr, log.callbacks());
    ASSERT_TRUE(eventually([&] { return log.contains("[Provider] ads: "); })) << log.text();
    // The origin starts with listing off, so the first download gets a 404 and the provider keeps
    // its zero entries, with the plural noun.
    EXPECT_TRUE(log.contains("HTTP status 404; keeping the 0 entries it had")) << log.text();
    origin.listing = true;
    // Runs updateRuleProvider to its end on a private context in this thread: true after the 200
    // answer, false after the 404.
    const auto update = [&] {
        asio::io_context caller;
        auto updated = asio::co_spawn(caller, proxy.engine().updateRuleProvider("ads"), asio::use_future);
        caller.run();
        return updated.get();
    };
    EXPECT_TRUE(update());
    EXPECT_TRUE(log.contains("[Provider] ads loaded 1 entry")) << log.text();
    origin.listing = false;
    EXPECT_FALSE(update());
    EXPECT_TRUE(log.contains("HTTP status 404; keeping the 1 entry it had")) << log.text();
    // With one entry, both the loaded message and the kept message use the singular, so "1
    // entries" must appear nowhere.
    EXPECT_FALSE(log.contains("1 entries")) << log.text();
}

TEST(RuleProvider, ReadsYamlAndTextContent)
{
    auto yaml = "# comment\npayload:\n  - '+.a.example'\n  - \"b.example\"\n  - c.example\n";
    // YAML entries may be single-quoted, double-quoted or bare, and comment lines are skipped.
    EXPECT_EQ(RuleProvider::parseEntries(yaml, tamsk::config::RuleFormat::Yaml),
              (std::vector<std::string>{"+.a.example", "b.example", "c.example"}));
    // The text format trims spaces and the \r of CRLF line ends and skips blank lines and # lines.
    EXPECT_EQ(RuleProvider::parseEntries("# c\n\n x.example \r\ny.example", tamsk::config::RuleFormat::Text),
              (std::vector<std::string>{"x.example", "y.example"}));
    EXPECT_THROW(RuleProvider::parseEntries("payload: [unclosed", tamsk::config::RuleFormat::Yaml), std::exception);
    // YAML that does not parse and YAML without a payload key both throw.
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
    // A load replaces the entries rather than adding to them, so "+.a.example" stops matching once
    // only "b.example" is loaded.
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
    // For a host with no destination address, an ipcidr provider answers needIp when the last
    // argument is false and no when it is true.
    EXPECT_EQ(cidr.match(namedContext, false, false), Match::needIp);
    EXPECT_EQ(cidr.match(namedContext, false, true), Match::no);
    EXPECT_THROW(provider({{"type", "inline"}, {"behavior", "ipcidr"}, {"payload", {"not-an-address"}}}),
                 std::exception);
}

TEST(RuleProvider, DefinitionsAreChecked)
{
    // Rejected in turn: an unknown type, http with no url or path, file with no path, inline with
    // no payload, an unknown behaviour, the "mrs" format for this domain definition, and a type
    // that is not a string.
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
