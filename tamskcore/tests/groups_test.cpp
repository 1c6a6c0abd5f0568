/*
 * Tests how GroupModel picks the member in use for each proxy-group type, with each model built
 * from a small YAML profile through buildCoreConfig. Delay results are fed in by hand through
 * recordDelay under a test URL; in these tests -1, and 0 in the logging test, count as a failed
 * test. current names a group's member in use, resolve turns a name into a route of hops, and
 * proxiesText writes the JSON the application polls. The last test checks that routing and
 * selecting do not wait while that text is being written.
 */
#include "config/config_builder.h"
#include "config/yaml_json.h"
#include "proxy/groups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tamsk;

namespace {

// The default test URL given to every model. Groups without a url of their own judge members by
// delays recorded under it.
constexpr const char *url = "http://127.0.0.1:9/generate_204";

// Passes no provider proxies. A profile that fails to build throws with the builder's fault text,
// so a bad profile fails the test loudly instead of yielding a null config.
std::shared_ptr<proxy::GroupModel> model(const char *yaml)
{
    auto result = config::buildCoreConfig(config::yamlToJson(yaml), {});
    if (!result.config)
        throw std::runtime_error(result.faultText());
    return std::make_shared<proxy::GroupModel>(result.config, std::vector<config::ProxyConfig>{}, url);
}

// Three SOCKS proxies a, b and c shared by most tests.
constexpr const char *proxies = R"(
proxies:
  - {name: a, type: socks5, server: 127.0.0.1, port: 1001}
  - {name: b, type: socks5, server: 127.0.0.1, port: 1002}
  - {name: c, type: socks5, server: 127.0.0.1, port: 1003}
)";

// Group lines must already be indented YAML list items, because they are appended directly under
// the proxy-groups key.
std::string profile(const char *groups)
{
    return std::string(proxies) + "proxy-groups:\n" + groups;
}

// An error result yields an empty list, so a comparison with the expected hops fails instead of
// dereferencing a null route.
std::vector<std::string> hops(proxy::RouteResult result)
{
    std::vector<std::string> names;
    if (result.route)
        for (const auto &hop : result.route->hops)
            names.push_back(hop->name);
    return names;
}

} // namespace

// With no selection the first listed member, b, is used; selecting c, which is not a member, is
// refused and keeps a.
TEST(Groups, SelectUsesTheSelectionElseTheFirstMember)
{
    auto groups = model(profile("  - {name: S, type: select, proxies: [b, a]}").c_str());
    EXPECT_EQ(hops(groups->resolve("S")), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(groups->select("S", "a"));
    EXPECT_EQ(hops(groups->resolve("S")), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(groups->select("S", "c"));
    EXPECT_EQ(groups->current("S"), "a");
}

// Trace: a=300, b=120, c failed gives b. a=110 is 10 better than 120, under the tolerance of 20,
// so b stays. a=50 is 70 better, so a takes over. When a fails, b is used again.
TEST(Groups, UrlTestPicksTheLowestDelayWithinTolerance)
{
    auto groups = model(profile("  - {name: U, type: url-test, proxies: [a, b, c], tolerance: 20}").c_str());
    EXPECT_EQ(groups->current("U"), "a") << "untested: the first member";
    groups->recordDelay("a", url, 300);
    groups->recordDelay("b", url, 120);
    groups->recordDelay("c", url, -1);
    EXPECT_EQ(groups->current("U"), "b");
    groups->recordDelay("a", url, 110);
    EXPECT_EQ(groups->current("U"), "b") << "10 ms better is within the tolerance";
    groups->recordDelay("a", url, 50);
    EXPECT_EQ(groups->current("U"), "a");
    groups->recordDelay("b", url, 120);
    groups->recordDelay("a", url, -1);
    EXPECT_EQ(groups->current("U"), "b") << "a failed member is left";
}

// A manual selection on a url-test group holds b despite b's slower delay, but only until b fails;
// then the fastest member, a, is used.
TEST(Groups, UrlTestKeepsAFixedMemberWhileItAnswers)
{
    auto groups = model(profile("  - {name: U, type: url-test, proxies: [a, b]}").c_str());
    groups->recordDelay("a", url, 10);
    groups->recordDelay("b", url, 500);
    ASSERT_TRUE(groups->select("U", "b"));
    EXPECT_EQ(groups->current("U"), "b");
    groups->recordDelay("b", url, -1);
    EXPECT_EQ(groups->current("U"), "a");
}

// A group that leaves its line because the line's delay test failed says so once, naming both lines; a move to a
// faster line goes unsaid.
TEST(Groups, LeavingALineThatDiedIsLoggedOnce)
{
    // The same scenario runs for both types, and each pass builds a new model and collects only
    // its own log lines.
    for (const char *type : {"url-test", "fallback"}) {
        auto groups =
            model(profile(("  - {name: U, type: " + std::string(type) + ", proxies: [a, b]}").c_str()).c_str());
        std::vector<std::string> lines;
        groups->setLog([&](config::LogLevel level, const std::string &text) {
            EXPECT_EQ(level, config::LogLevel::Info);
            lines.push_back(text);
        });
        groups->recordDelay("a", url, 100);
        groups->recordDelay("b", url, 300);
        EXPECT_EQ(groups->current("U"), "a") << type;
        // A delay of 0 is treated as a failure here, which forces the group off a and onto b and
        // produces the one log line.
        groups->recordDelay("a", url, 0);
        EXPECT_EQ(hops(groups->resolve("U")), (std::vector<std::string>{"b"})) << type;
        EXPECT_EQ(groups->current("U"), "b") << type;
        // b improving while already in use moves nothing and logs nothing, so exactly one line is
        // expected.
        groups->recordDelay("b", url, 250);
        EXPECT_EQ(groups->current("U"), "b") << type;
        EXPECT_EQ(lines, (std::vector<std::string>{"[Group] U: a failed its delay test; now using b"})) << type;
    }
}

TEST(Groups, FallbackTakesTheFirstMemberThatAnswers)
{
    auto groups =
        model(profile("  - {name: F, type: fallback, proxies: [a, b, c], url: 'http://127.0.0.1:9/f'}").c_str());
    EXPECT_EQ(groups->current("F"), "a");
    groups->recordDelay("a", "http://127.0.0.1:9/f", -1);
    EXPECT_EQ(groups->current("F"), "b");
    // Only delays recorded under the group's own url count; this failure under the default URL
    // leaves b in use.
    groups->recordDelay("b", url, -1); // another URL than the group's: not its health
    EXPECT_EQ(groups->current("F"), "b");
    groups->recordDelay("b", "http://127.0.0.1:9/f", -1);
    groups->recordDelay("c", "http://127.0.0.1:9/f", -1);
    EXPECT_EQ(groups->current("F"), "a") << "nothing answers: the first member";
}

// A relay's hops are each member resolved in order, so Inner contributes its current member b.
// path lists group and member names from the outside in, and chains() gives the same names
// reversed. A relay has no current member and cannot be selected.
TEST(Groups, RelayChainsItsMembersInOrder)
{
    auto groups = model(profile("  - {name: Inner, type: select, proxies: [b, c]}\n"
                                "  - {name: R, type: relay, proxies: [a, Inner]}")
                            .c_str());
    const auto result = groups->resolve("R");
    ASSERT_TRUE(result.route) << result.error;
    EXPECT_EQ(hops(result), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(result.route->path, (std::vector<std::string>{"R", "a", "Inner", "b"}));
    EXPECT_EQ(result.route->chains(), (std::vector<std::string>{"b", "Inner", "a", "R"}));
    EXPECT_EQ(groups->current("R"), "");
    EXPECT_FALSE(groups->select("R", "a"));
}

// Each of 64 keys must map to the same member on repeated resolves, and together the keys must
// reach all three members. Once a and b have failed, every key lands on c. Round-robin ignores
// keys and alternates a, b, a across calls.
TEST(Groups, LoadBalanceSpreadsByKeyAndSkipsFailedMembers)
{
    auto groups = model(profile("  - {name: L, type: load-balance, proxies: [a, b, c]}").c_str());
    std::set<std::string> used;
    for (int i = 0; i < 64; ++i) {
        const auto key = "host" + std::to_string(i) + ".example";
        const auto first = hops(groups->resolve("L", key));
        EXPECT_EQ(hops(groups->resolve("L", key)), first) << "the same key keeps its member";
        used.insert(first.front());
    }
    EXPECT_EQ(used.size(), 3u);
    groups->recordDelay("a", url, -1);
    groups->recordDelay("b", url, -1);
    EXPECT_EQ(hops(groups->resolve("L", "any.example")), (std::vector<std::string>{"c"}));

    auto robin = model(profile("  - {name: L, type: load-balance, proxies: [a, b], strategy: round-robin}").c_str());
    EXPECT_EQ(hops(robin->resolve("L")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(hops(robin->resolve("L")), (std::vector<std::string>{"b"}));
    EXPECT_EQ(hops(robin->resolve("L")), (std::vector<std::string>{"a"}));
}

// Fast uses c (90). Outer compares a (200) with Fast's 90 and picks Fast, whose route ends at c.
// Once c fails, Fast answers with b's 400, so Outer moves to a.
TEST(Groups, NestedGroupsAnswerWithTheDelayOfTheirMember)
{
    auto groups = model(profile("  - {name: Fast, type: url-test, proxies: [b, c]}\n"
                                "  - {name: Outer, type: url-test, proxies: [a, Fast]}")
                            .c_str());
    groups->recordDelay("a", url, 200);
    groups->recordDelay("b", url, 400);
    groups->recordDelay("c", url, 90);
    EXPECT_EQ(groups->current("Fast"), "c");
    EXPECT_EQ(groups->current("Outer"), "Fast");
    EXPECT_EQ(hops(groups->resolve("Outer")), (std::vector<std::string>{"c"}));
    groups->recordDelay("c", url, -1);
    EXPECT_EQ(hops(groups->resolve("Outer")), (std::vector<std::string>{"a"}))
        << "the inner group's member failed: the group answers with its next member's delay";
}

TEST(Groups, GlobalHoldsEveryGroupAndProxy)
{
    auto groups = model(profile("  - {name: S, type: select, proxies: [a]}").c_str());
    // GLOBAL lists the groups, then the profile's proxies, then DIRECT and REJECT; its current
    // member is the first group.
    EXPECT_EQ(groups->members("GLOBAL"), (std::vector<std::string>{"S", "a", "b", "c", "DIRECT", "REJECT"}));
    EXPECT_EQ(groups->current("GLOBAL"), "S");
    EXPECT_EQ(groups->names().back(), "GLOBAL");
    EXPECT_EQ(groups->names().front(), "DIRECT");
}

TEST(Groups, ResolvingSomethingUnknownIsAnError)
{
    auto groups = model(proxies);
    const auto result = groups->resolve("ghost");
    EXPECT_FALSE(result.route);
    EXPECT_NE(result.error.find("ghost"), std::string::npos);
    // DIRECT is a known name that resolves to a single hop of itself.
    EXPECT_EQ(hops(groups->resolve("DIRECT")), (std::vector<std::string>{"DIRECT"}));
}

TEST(Groups, RememberedSelectionsThatNoLongerFitAreSkipped)
{
    auto groups = model(profile("  - {name: S, type: select, proxies: [a, b]}").c_str());
    // Only S=b applies. The unknown group "Gone" and the member "zzz", which is not in S, each
    // give one note instead of an error.
    const auto notes = groups->applySelections({{"S", "b"}, {"Gone", "a"}, {"S", "zzz"}});
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(groups->current("S"), "b");
}

TEST(Groups, ProviderProxiesJoinTheGroupsThatUseThem)
{
    auto result = config::buildCoreConfig(config::yamlToJson(std::string(proxies) + R"(
proxy-providers: {sub: {type: file, path: sub.yaml}}
proxy-groups:
  - {name: P, type: select, use: [sub], proxies: [a], filter: '^hk'}
)"),
                                          {});
    ASSERT_TRUE(result.config) << result.faultText();
    // Four proxies as if loaded from provider "sub"; only their name and provider are set.
    std::vector<config::ProxyConfig> loaded(4);
    for (auto &[proxy, name] :
         {std::pair{&loaded[0], "hk-1"}, {&loaded[1], "a"}, {&loaded[2], "jp-1"}, {&loaded[3], "hk-2"}}) {
        proxy->name = name;
        proxy->provider = "sub";
    }
    proxy::GroupModel groups(result.config, loaded, url);
    // filter '^hk' keeps hk-1 and hk-2 and drops jp-1, and the provider's "a" is dropped in favour
    // of the profile's a listed under proxies.
    EXPECT_EQ(groups.members("P"), (std::vector<std::string>{"a", "hk-1", "hk-2"}));
    EXPECT_EQ(groups.warnings().size(), 1u) << "the provider's \"a\" is taken by the profile's";
}

TEST(Groups, ProxiesTextListsEveryNameWithTheMemberInUse)
{
    auto groups = model(profile(R"(
  - {name: Pick, type: select, proxies: [a, b]}
  - {name: Auto, type: url-test, url: "http://127.0.0.1:9/auto", proxies: [b, c]}
  - {name: Spread, type: load-balance, proxies: [a, c]}
)")
                            .c_str());
    const auto read = [&] { return Json::parse(groups->proxiesText()); };
    auto reply = read();
    std::vector<std::string> keys;
    for (const auto &[name, entry] : reply["proxies"].items())
        keys.push_back(name);
    // The keys of "proxies" come out in the same order as names(), and "all" repeats that list.
    EXPECT_EQ(keys, groups->names());
    EXPECT_EQ(reply["all"], Json(groups->names()));
    EXPECT_EQ(reply["proxies"]["a"], (Json{{"name", "a"}, {"type", "Socks5"}, {"udp", false}}));
    EXPECT_EQ(reply["proxies"]["Pick"], (Json{{"name", "Pick"},
                                              {"type", "Selector"},
                                              {"all", {"a", "b"}},
                                              {"now", "a"},
                                              {"hidden", false},
                                              {"icon", ""}}));
    EXPECT_EQ(reply["proxies"]["Auto"]["testUrl"], "http://127.0.0.1:9/auto");
    // A load-balance group reports an empty "now" and, unlike the url-test group, no testUrl.
    EXPECT_EQ(reply["proxies"]["Spread"]["now"], "");
    EXPECT_FALSE(reply["proxies"]["Spread"].contains("testUrl"));

    ASSERT_TRUE(groups->select("Pick", "b"));
    // c at 20 beats b at 90, so Auto reports c.
    groups->recordDelay("c", "http://127.0.0.1:9/auto", 20);
    groups->recordDelay("b", "http://127.0.0.1:9/auto", 90);
    reply = read();
    EXPECT_EQ(reply["proxies"]["Pick"]["now"], "b");
    EXPECT_EQ(reply["proxies"]["Auto"]["now"], "c");
    EXPECT_EQ(reply["proxies"]["GLOBAL"]["now"], "Pick");
}

// The application polls getProxies; connections routed meanwhile must not wait for the text of a large profile
// to be written, and a selection made meanwhile shows in the next text.
TEST(Groups, RoutingGoesOnWhileTheProxiesTextIsWritten)
{
    auto groups = model(profile(R"(
  - {name: Pick, type: select, proxies: [a, b]}
  - {name: Auto, type: url-test, url: "http://127.0.0.1:9/auto", proxies: [b, c]}
)")
                            .c_str());
    groups->recordDelay("c", "http://127.0.0.1:9/auto", 20);
    // Routed on a thread of its own that the test does not wait for, so that a wait fails rather than hangs.
    auto routed = std::make_shared<std::promise<std::vector<std::string>>>();
    auto routedMeanwhile = routed->get_future();
    // The hook runs while the text is being written. It starts a thread that selects and routes,
    // then waits up to 30 seconds for the result; if routing blocked on the writer, the wait would
    // time out and the test would fail instead of deadlocking.
    groups->whileWritingProxiesText([groups, routed, &routedMeanwhile] {
        std::thread([groups, routed] {
            EXPECT_TRUE(groups->select("Pick", "b"));
            routed->set_value(hops(groups->resolve("Auto")));
        }).detach();
        EXPECT_EQ(routedMeanwhile.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "routing waited for the text being written";
    });
    const auto written = Json::parse(groups->proxiesText());
    EXPECT_EQ(routedMeanwhile.get(), std::vector<std::string>{"c"});
    EXPECT_EQ(written["proxies"]["Pick"]["now"], "a") << "the text shows the members in use when it began";
    // An empty function clears the hook, so the next text is written without it and shows the
    // selection b made in the meantime.
    groups->whileWritingProxiesText({});
    EXPECT_EQ(Json::parse(groups->proxiesText())["proxies"]["Pick"]["now"], "b");
    // With c failed, b at 90 is the only member left that answers, so Auto reports b.
    groups->recordDelay("b", "http://127.0.0.1:9/auto", 90);
    groups->recordDelay("c", "http://127.0.0.1:9/auto", -1);
    EXPECT_EQ(Json::parse(groups->proxiesText())["proxies"]["Auto"]["now"], "b") << "a failed member is left";
}
