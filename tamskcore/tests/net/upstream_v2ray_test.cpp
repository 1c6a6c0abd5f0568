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

// A target the server cannot reach ends the session, with vless and trojan before any answer, as a wrong user
// does: the log says what is known, and no line blames the credentials, the HTTP inbound's least of all (they are
// not the client's).
TEST_P(V2rayUpstream, AnUnreachableTargetIsNotBlamedOnTheCredentials)
{
    auto upstream = start(secretFor(GetParam().protocol));
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    WarningLog log;
    EngineFixture proxy(onlyThrough(upstream.definition), nullptr, log.callbacks());
    auto result = runCurl({"--max-time", "5", "--proxy", "http://127.0.0.1:" + std::to_string(proxy.port()),
                           "http://127.0.0.1:9/unreachable"});
    EXPECT_TRUE(eventually([&] { return log.count("[HTTP] 127.0.0.1:9") > 0; })) << log.text();
    // A vmess server answers its header before it dials, then closes: nothing to say beyond the end.
    if (GetParam().protocol != "vmess") {
        EXPECT_TRUE(log.contains("127.0.0.1:9 via " + GetParam().protocol +
                                 ": the proxy server closed the connection without answering: the target may be out "
                                 "of its reach"))
            << log.text();
    }
    EXPECT_FALSE(log.contains("authentication")) << log.text();
    EXPECT_FALSE(log.contains("wrong")) << log.text();
    EXPECT_FALSE(log.contains("refused the line's credentials")) << log.text();
    EXPECT_GT(
        delayOf(proxy.engine(), GetParam().protocol, "http://127.0.0.1:" + std::to_string(origin_.port()) + "/204"), 0)
        << "the line itself works";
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

namespace {

// Whether a small datagram through the association comes back from the echo server, in a few tries.
bool echoedThrough(Socks5UdpClient &client, std::uint16_t echoPort)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        client.send("127.0.0.1", echoPort, "after");
        for (auto answer = client.receive(std::chrono::seconds(2)); answer;
             answer = client.receive(std::chrono::seconds(2)))
            if (answer->first == "after")
                return true;
    }
    return false;
}

} // namespace

// A datagram v2ray's trojan inbound cannot frame ends its session: an answer it cuts to its 2,048-byte buffer
// while its length field still claims the datagram's size, or a datagram past what it reads. Only that datagram
// is lost: the association stays, and its next datagram opens a new session (a client that never watches the
// association's TCP connection would lose every later one otherwise). The core goes on serving on every worker.
TEST(V2rayTrojanUdp, ADatagramTheServerCannotFrameIsDroppedAndTheAssociationStays)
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

    struct Case
    {
        const char *what;
        std::size_t size;
    };
    const Case cases[] = {{"an answer the server cuts", 8000}, {"a datagram the server will not take", 30000}};
    for (const auto &c : cases) {
        Socks5UdpClient client(proxy.port());
        ASSERT_TRUE(client.associated()) << c.what;
        ASSERT_TRUE(echoedThrough(client, udpEcho.port())) << c.what;
        const auto lost = log.count("[UDP] trojan: the server ended the UDP session");
        client.send("127.0.0.1", udpEcho.port(), std::string(c.size, 'd'));
        EXPECT_TRUE(eventually([&] { return log.count("[UDP] trojan: the server ended the UDP session") > lost; }))
            << c.what << ": " << log.text();
        bool echoed = echoedThrough(client, udpEcho.port());
        if (!echoed) {
            // On some runs v2ray itself ends: it panics on writing the rest of a cut answer to the session the
            // core has closed ("write: broken pipe"). The association then meets a fresh server on the same port.
            upstream.daemon->restart();
            ASSERT_TRUE(upstream.daemon->ready()) << upstream.daemon->log();
            echoed = echoedThrough(client, udpEcho.port());
        }
        EXPECT_TRUE(echoed) << c.what << ": the same association carries the next datagram\n" << log.text();
        EXPECT_FALSE(log.contains("the line failed")) << c.what;
    }

    const auto url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    for (int i = 0; i < 12; ++i) {
        auto result = runCurl({"--max-time", "5", "--socks5", "127.0.0.1:" + std::to_string(proxy.port()), url});
        ASSERT_EQ(result.exitCode, 0) << "request " << i << ": " << result.errors << "\nv2ray's log:\n"
                                      << upstream.daemon->log();
    }
    expectUdpCarried(proxy.port(), udpEcho.port());
}
