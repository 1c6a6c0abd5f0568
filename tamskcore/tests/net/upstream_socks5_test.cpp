/*
 * Runs the engine against local SOCKS5 servers: microsocks with a user and password, and dante for
 * TCP and UDP. Each test starts its server, routes every flow to it through a one-proxy profile,
 * and checks traffic with the shared carry helpers. The dante test then reads the engine's
 * connection records and the server's own log to show the datagrams really went through it.
 */
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// The rule takes the definition's own name, so a server started as ms gives MATCH,ms and receives
// every flow.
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
    // Each server binary is checked in its own test, so a missing one skips only that test.
    if (!findBinary("microsocks"))
        GTEST_SKIP() << "microsocks is not installed";
    auto upstream = startMicrosocks(directory_, "ms", Credentials{"bob", "pa55"});
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    {
        // Scoped, so this engine is gone before the one with the wrong password starts.
        EngineFixture proxy(config(upstream.definition));
        expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    }
    auto wrong = upstream.definition;
    wrong["password"] = "nope";
    // Only the password differs, and the SOCKS5 reply must be a failure code.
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
    expectDatagramSizesCarried(proxy.port(), udpEcho_.port(), {0, 1, 2048, 8000, 16384, 65400});

    // An association's record lives as long as its control connection, and an answer is counted once it
    // has reached the client: read the record with the association open, and wait for the count.
    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    // A size of its own, so the record below is found by an upload and a download that both equal
    // 1200.
    const std::string payload(1200, 'd');
    client.send("127.0.0.1", udpEcho_.port(), payload);
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, payload);
    nlohmann::ordered_json counted;
    EXPECT_TRUE(eventually([&] {
        for (const auto &record : proxy.engine().connections())
            if (record["metadata"]["network"] == "udp" && record["upload"] == payload.size() &&
                record["download"] == payload.size()) {
                counted = record;
                return true;
            }
        return false;
    })) << proxy.engine().connections().dump();
    // The association went through dante alone.
    EXPECT_EQ(counted["chains"], nlohmann::ordered_json::array({"dante"}));

    // sockd itself carried both: it logs the TCP session to the origin and, once the first association has
    // closed, the UDP session that reached the echo server.
    auto sockdLogged = [&](const std::string &session, std::uint16_t port) {
        return eventually([&] {
            std::istringstream log(upstream.daemon->log());
            for (std::string line; std::getline(log, line);)
                if (line.find(session) != std::string::npos &&
                    (line + ' ').find("127.0.0.1." + std::to_string(port) + ' ') != std::string::npos)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(sockdLogged("tcp/connect [", origin_.port())) << upstream.daemon->log();
    EXPECT_TRUE(sockdLogged("udp/udpassociate ]", udpEcho_.port())) << upstream.daemon->log();
}
