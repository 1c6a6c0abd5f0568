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
