/*
 * Runs the engine against a local ss-server once per AEAD cipher, which is the test parameter. It
 * checks that TCP in every form and UDP datagrams of many sizes pass through, and that a wrong
 * password lets nothing reach the origin. Each test starts its own server with the cipher and a
 * password, then builds a one-proxy profile whose MATCH rule sends every flow to it.
 */
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

class ShadowsocksUpstream : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        if (!findBinary("ss-server") || !findBinary("curl"))
            GTEST_SKIP() << "shadowsocks-libev (ss-server) or curl is not installed";
    }

    TempDir directory_;
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
    UdpEchoServer udpEcho_{fixtures_.io()};
};

} // namespace

TEST_P(ShadowsocksUpstream, CarriesTcpAndUdpWithEachCipher)
{
    auto upstream = startShadowsocks(directory_, "ss", GetParam(), "correct horse");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    nlohmann::json config;
    config["proxies"] = nlohmann::json::array({upstream.definition});
    config["rules"] = {"MATCH,ss"};
    EngineFixture proxy(config);
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    // Up to the largest payload an IPv4 datagram to the server holds with its salt, address and tag.
    expectDatagramSizesCarried(proxy.port(), udpEcho_.port(), {0, 1, 2048, 8000, 16384, 65400});
}

TEST_P(ShadowsocksUpstream, AWrongPasswordCarriesNothing)
{
    auto upstream = startShadowsocks(directory_, "ss", GetParam(), "right");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    auto definition = upstream.definition;
    // Only the client's password differs. The check is that curl fails within its three seconds
    // and the origin saw no request.
    definition["password"] = "wrong";
    nlohmann::json config;
    config["proxies"] = nlohmann::json::array({definition});
    config["rules"] = {"MATCH,ss"};
    EngineFixture proxy(config);
    auto result = runCurl({"--max-time", "3", "--socks5", "127.0.0.1:" + std::to_string(proxy.port()),
                           "http://127.0.0.1:" + std::to_string(origin_.port()) + "/hello"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(origin_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Ciphers, ShadowsocksUpstream,
                         ::testing::Values("aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"),
                         [](const auto &info) {
                             // gtest names take only letters, digits and underscores, so
                             // aes-128-gcm becomes aes_128_gcm.
                             auto name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
