/*
 * Runs an engine behind its mixed port and checks routing from outside. Each check opens a CONNECT
 * to a local echo server, and REJECT shows up as a non-200 answer, so no upstream server is
 * needed. The tests cover the modes, refused configurations, when address rules resolve names,
 * moving the listener and allow-lan.
 */
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// Whether a CONNECT to `target` through the mixed port gets through.
bool connects(std::uint16_t proxyPort, const std::string &target)
{
    // A fresh socket for each call, so each check is its own connection with its own record in the
    // engine.
    BlockingSocket client(proxyPort);
    return httpConnect(client, target) == 200;
}

// Gives the rule of the newest connection record, or an empty string when the engine lists none.
std::string lastRule(Engine &engine)
{
    auto list = engine.connections();
    return list.empty() ? std::string() : list.back()["rule"].get<std::string>();
}

} // namespace

// REJECT stands in for a proxy: which outbound a mode picks is visible without any upstream server.
TEST(Modes, RuleGlobalAndDirectPickTheirOutbounds)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    auto groups = std::make_shared<MapChainResolver>();
    // GLOBAL starts out resolving to REJECT, so global mode refuses everything until the group is
    // switched to DIRECT further down.
    groups->set("GLOBAL", {"REJECT"}, {"REJECT", "GLOBAL"});
    groups->set("Blocked", {"REJECT"});
    EngineFixture proxy(nlohmann::json::parse(R"({
        "mode": "rule", "hosts": {"ok.test": "127.0.0.1", "blocked.test": "127.0.0.1"},
        "proxy-groups": [{"name": "Blocked", "type": "select", "proxies": ["REJECT"]}],
        "rules": ["DOMAIN,blocked.test,Blocked", "MATCH,DIRECT"]})"),
                        groups);
    auto port = std::to_string(echo.port());

    // In rule mode ok.test falls through to MATCH,DIRECT and reaches the echo server. blocked.test
    // hits the DOMAIN rule and goes to Blocked, whose only member is REJECT.
    EXPECT_TRUE(connects(proxy.port(), "ok.test:" + port));
    EXPECT_FALSE(connects(proxy.port(), "blocked.test:" + port));

    proxy.engine().setMode(tamsk::config::Mode::Global);
    // Global mode skips the rules, so even ok.test goes to GLOBAL, which still resolves to REJECT.
    EXPECT_FALSE(connects(proxy.port(), "ok.test:" + port));

    proxy.engine().setMode(tamsk::config::Mode::Direct);
    // Direct mode ignores the DOMAIN rule, so blocked.test gets through. The socket stays open so
    // its record is still listed at the end.
    BlockingSocket held(proxy.port());
    ASSERT_EQ(httpConnect(held, "blocked.test:" + port), 200);
    EXPECT_EQ(lastRule(proxy.engine()), "DIRECT");

    // A changed group choice applies to the next connection.
    proxy.engine().setMode(tamsk::config::Mode::Global);
    groups->set("GLOBAL", {"DIRECT"}, {"DIRECT", "GLOBAL"});
    BlockingSocket global(proxy.port());
    ASSERT_EQ(httpConnect(global, "ok.test:" + port), 200);
    // The connections tried before are closed; their records go once the core has seen them close.
    ASSERT_TRUE(eventually([&] { return proxy.engine().connections().size() == 2; }));
    auto list = proxy.engine().connections();
    // The newest record is the global connection, with the chain the resolver now hands out.
    EXPECT_EQ(list.back()["rule"], "GLOBAL");
    EXPECT_EQ(list.back()["chains"], nlohmann::json::parse(R"(["DIRECT", "GLOBAL"])"));
}

TEST(Modes, ApplyRefusesUnknownTargetsAndKeepsTheOldConfiguration)
{
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    // Nowhere names no proxy or group, so apply returns an error naming it instead of an empty
    // string.
    auto error = proxy.apply(nlohmann::json::parse(R"({"rules": ["DOMAIN,a.test,Nowhere", "MATCH,DIRECT"]})"));
    EXPECT_NE(error.find("Nowhere"), std::string::npos) << error;
    // validate returns an empty string for a good configuration and a message otherwise.
    EXPECT_FALSE(proxy.validate(nlohmann::json::parse(R"({"rules": ["BOGUS,x,DIRECT"]})")).empty());
    EXPECT_TRUE(proxy.validate(nlohmann::json::parse(R"({"rules": ["MATCH,REJECT"]})")).empty());

    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    // The connection still goes direct, so MATCH,DIRECT stayed in force after the refused apply.
    EXPECT_TRUE(connects(proxy.port(), "127.0.0.1:" + std::to_string(echo.port())));
}

// Address rules resolve the host when they are reached; no-resolve ones do not.
TEST(Modes, AddressRulesResolveNamesWhenNeeded)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({
        "hosts": {"loop.test": "127.0.0.1", "far.test": "127.0.0.1"},
        "rules": ["DOMAIN,far.test,DIRECT", "IP-CIDR,127.0.0.0/8,REJECT,no-resolve", "IP-CIDR,127.0.0.0/8,REJECT",
                  "MATCH,DIRECT"]})"));
    auto port = std::to_string(echo.port());
    EXPECT_FALSE(connects(proxy.port(), "loop.test:" + port));
    // A literal address needs no resolving, so the no-resolve rule already matches it.
    EXPECT_FALSE(connects(proxy.port(), "127.0.0.1:" + port));
    // far.test matches the DOMAIN rule first and goes direct before any address rule is reached.
    EXPECT_TRUE(connects(proxy.port(), "far.test:" + port));
}

// The port a connection came in on is a rule input, and the listener moves when the port changes.
TEST(Modes, RebindsWhenThePortChanges)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    auto oldPort = proxy.port();
    std::uint16_t newPort;
    {
        asio::io_context scratch;
        // Binding port 0 lets the system pick a free port. The temporary acceptor closes at the
        // end of the statement, leaving the port free for the engine.
        newPort = tcp::acceptor(scratch, tcp::endpoint(asio::ip::address_v4::loopback(), 0)).local_endpoint().port();
    }
    auto config = nlohmann::json::parse(R"({"rules": ["MATCH,REJECT"]})");
    config["mixed-port"] = newPort;
    // Only connections arriving on the new port go direct and all else is refused. A working
    // connect therefore proves the engine took the new port as the inbound one.
    config["rules"] = {"IN-PORT," + std::to_string(newPort) + ",DIRECT", "MATCH,REJECT"};
    ASSERT_EQ(proxy.apply(config), "");
    EXPECT_EQ(proxy.engine().mixedPort(), newPort);
    EXPECT_TRUE(connects(newPort, "127.0.0.1:" + std::to_string(echo.port())));
    EXPECT_THROW(BlockingSocket{oldPort}, system_error);

    proxy.engine().stopListener();
    EXPECT_THROW(BlockingSocket{newPort}, system_error);
    EXPECT_TRUE(proxy.engine().startListener());
    EXPECT_TRUE(connects(newPort, "127.0.0.1:" + std::to_string(echo.port())));
}

TEST(Modes, ListensOnLoopbackUnlessLanAccessIsOn)
{
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    // Connecting to the same port on another local address fails while only loopback is bound.
    asio::io_context io;
    tcp::socket probe(io);
    error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.2"), proxy.port()), ec);
    EXPECT_TRUE(ec) << "reachable beyond 127.0.0.1";

    auto config = nlohmann::json::parse(R"({"allow-lan": true, "rules": ["MATCH,DIRECT"]})");
    config["mixed-port"] = proxy.port();
    ASSERT_EQ(proxy.apply(config), "");
    tcp::socket lan(io);
    lan.connect(tcp::endpoint(asio::ip::make_address("127.0.0.2"), proxy.port()), ec);
    EXPECT_FALSE(ec) << ec.message();
}
