#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

nlohmann::json config(const nlohmann::json &proxy)
{
    nlohmann::json c;
    c["proxies"] = nlohmann::json::array({proxy});
    c["rules"] = {"MATCH," + proxy["name"].get<std::string>()};
    return c;
}

class Socks5Upstream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!findBinary("curl"))
            GTEST_SKIP() << "curl is not installed";
    }

    TempDir directory_;
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
    UdpEchoServer udpEcho_{fixtures_.io()};
};

} // namespace

TEST_F(Socks5Upstream, MicrosocksWithUserAndPassword)
{
    if (!findBinary("microsocks"))
        GTEST_SKIP() << "microsocks is not installed";
    auto upstream = startMicrosocks(directory_, "ms", Credentials{"bob", "pa55"});
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    {
        EngineFixture proxy(config(upstream.definition));
        expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    }
    auto wrong = upstream.definition;
    wrong["password"] = "nope";
    EngineFixture proxy(config(wrong));
    BlockingSocket client(proxy.port());
    EXPECT_NE(socks5Request(client, "127.0.0.1", origin_.port()), 0);
}

TEST_F(Socks5Upstream, DanteCarriesTcpAndUdp)
{
    if (!findBinary("danted"))
        GTEST_SKIP() << "dante-server (danted) is not installed";
    auto upstream = startDante(directory_, "dante");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    EngineFixture proxy(config(upstream.definition));
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    bool sawUdp = false;
    for (const auto &record : proxy.engine().connections())
        if (record["metadata"]["network"] == "udp") {
            sawUdp = true;
            EXPECT_EQ(record["chains"], nlohmann::json::parse(R"(["dante"])"));
            EXPECT_GT(record["upload"].get<std::uint64_t>(), 0u);
            EXPECT_EQ(record["upload"], record["download"]);
        }
    EXPECT_TRUE(sawUdp);
}
