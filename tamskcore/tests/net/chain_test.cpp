#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

// A relay group: through a SOCKS5 proxy to an HTTP proxy to a shadowsocks server, then to the origin.
TEST(Chain, DialsThroughEveryHopInOrder)
{
    for (auto binary : {"microsocks", "tinyproxy", "ss-server", "curl"})
        if (!findBinary(binary))
            GTEST_SKIP() << binary << " is not installed";
    TempDir directory;
    FixtureThread fixtures;
    OriginServer origin(fixtures.io());
    auto first = startMicrosocks(directory, "first");
    auto second = startTinyproxy(directory, "second");
    auto third = startShadowsocks(directory, "third", "aes-128-gcm", "chain");
    ASSERT_TRUE(first && second && third);

    auto groups = std::make_shared<MapChainResolver>();
    groups->set("Relay", {"first", "second", "third"}, {"third", "Relay"});
    nlohmann::json config;
    config["proxies"] = {first.definition, second.definition, third.definition};
    config["proxy-groups"] = {{{"name", "Relay"}, {"type", "relay"}, {"proxies", {"first", "second", "third"}}}};
    config["rules"] = {"MATCH,Relay"};
    EngineFixture proxy(config, groups);
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin.port());

    BlockingSocket held(proxy.port());
    ASSERT_EQ(httpConnect(held, "127.0.0.1:" + std::to_string(origin.port())), 200);
    // The tunnel answers before it registers the connection: wait for its record.
    ASSERT_TRUE(eventually([&] { return !proxy.engine().connections().empty(); }));
    auto list = proxy.engine().connections();
    EXPECT_EQ(list.back()["chains"], nlohmann::json::parse(R"(["third", "Relay"])"));
    EXPECT_EQ(list.back()["metadata"]["remoteDestination"], "127.0.0.1:" + std::to_string(first.port))
        << "the first hop";

    // UDP cannot cross a chain of proxies: rule mode moves on (here to the end: DIRECT).
    UdpEchoServer udpEcho(fixtures.io());
    expectUdpCarried(proxy.port(), udpEcho.port());

    // One dead hop fails the whole chain.
    third.daemon.reset();
    BlockingSocket client(proxy.port());
    EXPECT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin.port())), 502);
}

// What UDP flows cannot do is said once per rule and line, naming the line as the route has it: the chain (not
// its last member), the global target's line, a socks5 line whose server refuses UDP ASSOCIATE.
TEST(Chain, UdpLogsNameTheLineOncePerRuleAndLine)
{
    if (!findBinary("microsocks"))
        GTEST_SKIP() << "microsocks is not installed";
    TempDir directory;
    FixtureThread fixtures;
    UdpEchoServer udpEcho(fixtures.io());
    auto first = startMicrosocks(directory, "first");
    auto second = startMicrosocks(directory, "second");
    auto refusing = startMicrosocks(directory, "refusing"); // microsocks has no UDP ASSOCIATE
    ASSERT_TRUE(first && second && refusing);
    refusing.definition["udp"] = true;

    auto groups = std::make_shared<MapChainResolver>();
    groups->set("Relay", {"first", "second"}, {"second", "Relay"});
    groups->set("GLOBAL", {"first", "second"}, {"second", "Relay", "GLOBAL"});
    nlohmann::json config;
    config["proxies"] = {first.definition, second.definition, refusing.definition};
    config["proxy-groups"] = {{{"name", "Relay"}, {"type", "relay"}, {"proxies", {"first", "second"}}}};
    config["rules"] = {"NETWORK,udp,Relay", "MATCH,refusing"};
    WarningLog log(tamsk::config::LogLevel::Info);
    EngineFixture proxy(config, groups, log.callbacks());

    struct Case
    {
        tamsk::config::Mode mode;
        std::string told; // the line said once
    };
    const Case cases[] = {
        {tamsk::config::Mode::Rule, "[Rule] NETWORK,udp,Relay: first → second cannot carry UDP"},
        {tamsk::config::Mode::Rule, "[UDP] MATCH: refusing: "},
        {tamsk::config::Mode::Global, "[Rule] GLOBAL: first → second cannot carry UDP"},
    };
    for (const auto &c : cases) {
        proxy.engine().setMode(c.mode);
        // Two associations, each with datagrams to two destinations, twice.
        for (int association = 0; association < 2; ++association) {
            Socks5UdpClient client(proxy.port());
            ASSERT_TRUE(client.associated());
            for (int round = 0; round < 2; ++round)
                for (const std::uint16_t port : {udpEcho.port(), std::uint16_t(udpEcho.port() + 1)})
                    client.send("127.0.0.1", port, "dropped");
            EXPECT_FALSE(client.receive(std::chrono::milliseconds(300))) << c.told;
        }
        EXPECT_TRUE(eventually([&] { return log.count(c.told) > 0; })) << c.told << "\n" << log.text();
        EXPECT_EQ(log.count(c.told), 1u) << log.text();
    }
    EXPECT_EQ(log.count("second cannot carry UDP"), 2u) << "no line names the chain's last member alone\n"
                                                        << log.text();
    EXPECT_EQ(log.count("the route cannot carry UDP"), 0u) << log.text();
}
