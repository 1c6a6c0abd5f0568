#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

constexpr auto userId = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr auto otherUserId = "0f2d4e8a-1b3c-4d5e-8f70-112233445566";

struct V2rayCase
{
    std::string protocol; // vmess, vless or trojan
    std::string cipher;   // vmess only
    V2rayTransport transport;
};

std::string transportName(V2rayTransport transport)
{
    switch (transport) {
    case V2rayTransport::tcp:
        return "tcp";
    case V2rayTransport::tls:
        return "tls";
    case V2rayTransport::ws:
        return "ws";
    default:
        return "wss";
    }
}

std::string secretFor(const std::string &protocol)
{
    return protocol == "trojan" ? "correct horse" : userId;
}

class V2rayUpstream : public ::testing::TestWithParam<V2rayCase>
{
protected:
    void SetUp() override
    {
        if (!findBinary("v2ray") || !findBinary("curl"))
            GTEST_SKIP() << "v2ray or curl is not installed";
    }

    Upstream start(const std::string &secret)
    {
        const auto &param = GetParam();
        auto upstream = startV2rayServer(directory_, param.protocol, param.protocol, secret, param.transport);
        if (!param.cipher.empty())
            upstream.definition["cipher"] = param.cipher;
        return upstream;
    }

    TempDir directory_;
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
    TcpEchoServer echo_{fixtures_.io()};
    UdpEchoServer udpEcho_{fixtures_.io()};
};

} // namespace

TEST_P(V2rayUpstream, CarriesTcpAndUdpIntact)
{
    auto upstream = start(secretFor(GetParam().protocol));
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    EngineFixture proxy(onlyThrough(upstream.definition));
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    // v2ray reads datagrams into 2,048-byte buffers and passes no empty one on: sizes it carries whole.
    expectDatagramSizesCarried(proxy.port(), udpEcho_.port(), {1, 1400, 2000});
}

// Megabytes of varied bytes both ways at once: the framing (WebSocket frames cut out in place, TLS records
// gathered into large writes, sealed chunks) loses, reorders and duplicates nothing.
TEST_P(V2rayUpstream, CarriesALargeTransferIntactBothWays)
{
    auto upstream = start(secretFor(GetParam().protocol));
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    EngineFixture proxy(onlyThrough(upstream.definition));
    BlockingSocket client(proxy.port());
    ASSERT_EQ(socks5Request(client, "127.0.0.1", echo_.port()), 0);
    std::mt19937 generator(7);
    std::string payload(3 * 1024 * 1024 + 4099, '\0');
    for (auto &c : payload)
        c = static_cast<char>(generator());
    std::thread writer([&] {
        // Pieces of uneven sizes, so that frames and records straddle the relay's reads.
        for (std::size_t at = 0, piece = 1; at < payload.size(); at += piece, piece = piece * 7 % 100003 + 1)
            client.send(std::string_view(payload).substr(at, piece));
    });
    auto echoed = client.receiveExactly(payload.size());
    writer.join();
    EXPECT_TRUE(echoed == payload);
}

TEST_P(V2rayUpstream, AWrongUserFailsWithAWarning)
{
    const auto &protocol = GetParam().protocol;
    auto upstream = start(secretFor(protocol));
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    auto definition = upstream.definition;
    definition[protocol == "trojan" ? "password" : "uuid"] = protocol == "trojan" ? "wrong" : otherUserId;
    WarningLog log;
    EngineFixture proxy(onlyThrough(definition), nullptr, log.callbacks());
    // A vmess server holds a session it cannot authenticate until the client gives up; the end of our side
    // then makes it close, and the warning follows.
    auto result = runCurl({"--max-time", "3", "--socks5", "127.0.0.1:" + std::to_string(proxy.port()),
                           "http://127.0.0.1:" + std::to_string(origin_.port()) + "/hello"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(origin_.requests().empty());
    EXPECT_TRUE(eventually([&] { return log.contains("closed the connection without answering"); })) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, V2rayUpstream,
    ::testing::Values(V2rayCase{"vmess", "auto", V2rayTransport::tcp}, V2rayCase{"vmess", "auto", V2rayTransport::tls},
                      V2rayCase{"vmess", "auto", V2rayTransport::ws}, V2rayCase{"vmess", "auto", V2rayTransport::wss},
                      V2rayCase{"vmess", "aes-128-gcm", V2rayTransport::tcp},
                      V2rayCase{"vmess", "chacha20-poly1305", V2rayTransport::tcp},
                      V2rayCase{"vmess", "chacha20-poly1305", V2rayTransport::wss},
                      V2rayCase{"vmess", "none", V2rayTransport::tcp}, V2rayCase{"vless", "", V2rayTransport::tcp},
                      V2rayCase{"vless", "", V2rayTransport::tls}, V2rayCase{"vless", "", V2rayTransport::ws},
                      V2rayCase{"vless", "", V2rayTransport::wss}, V2rayCase{"trojan", "", V2rayTransport::tls},
                      V2rayCase{"trojan", "", V2rayTransport::wss}),
    [](const auto &info) {
        auto name = info.param.protocol + "_" + info.param.cipher + "_" + transportName(info.param.transport);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// v2ray's trojan inbound cuts each answer packet to its 2,048-byte buffer while its length field still claims
// the datagram's size: after an 8,000-byte datagram the session carries bytes that cannot be framed. Its
// association ends, with a warning (its reader used to spin on the buffered bytes for good, a whole worker with
// it), and the core goes on serving on every worker.
TEST(V2rayTrojanUdp, ADatagramTheServerCannotFrameEndsOnlyItsAssociation)
{
    if (!findBinary("v2ray") || !findBinary("curl"))
        GTEST_SKIP() << "v2ray or curl is not installed";
    TempDir directory;
    FixtureThread fixtures;
    OriginServer origin{fixtures.io()};
    UdpEchoServer udpEcho{fixtures.io()};
    auto upstream = startV2rayServer(directory, "trojan", "trojan", "correct horse", V2rayTransport::tls);
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    WarningLog log;
    EngineFixture proxy(onlyThrough(upstream.definition), nullptr, log.callbacks());

    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    client.send("127.0.0.1", udpEcho.port(), std::string(8000, 'd'));
    EXPECT_TRUE(client.control().closedByPeer());
    EXPECT_TRUE(eventually([&] { return log.contains("[UDP] trojan: the line failed"); })) << log.text();
    // On some runs v2ray itself then ends: it panics on writing the rest of that answer to the line the core has
    // closed ("write: broken pipe"). What follows is about the core, so it meets a fresh server on the same port.
    upstream.daemon->restart();
    ASSERT_TRUE(upstream.daemon->ready()) << upstream.daemon->log();

    const auto url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    for (int i = 0; i < 12; ++i) {
        auto result = runCurl({"--max-time", "5", "--socks5", "127.0.0.1:" + std::to_string(proxy.port()), url});
        ASSERT_EQ(result.exitCode, 0) << "request " << i << ": " << result.errors << "\nv2ray's log:\n"
                                      << upstream.daemon->log();
    }
    expectUdpCarried(proxy.port(), udpEcho.port());
}
