/*
 * Runs the engine against a local trojan server reached over TLS. It covers TCP and UDP through
 * that server, a wrong password, the end of a tunnel when the origin closes, the certificate
 * check, and a relay chain that passes through vmess and vless servers from v2ray before the
 * trojan one. Each test starts its own server and hands its definition to onlyThrough to build the
 * profile. delayOf times a probe to the origin's /204 path through the named line: a positive
 * delay shows the line works, and -1 shows it failed.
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

class TrojanUpstream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!findBinary("trojan") || !findBinary("curl"))
            GTEST_SKIP() << "trojan or curl is not installed";
    }

    TempDir directory_;
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
    UdpEchoServer udpEcho_{fixtures_.io()};
};

} // namespace

TEST_F(TrojanUpstream, CarriesTcpAndUdpIntact)
{
    auto upstream = startTrojanServer(directory_, "trojan", "correct horse");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    auto definition = upstream.definition;
    // Sent as the ALPN list in the TLS handshake with the server.
    definition["alpn"] = {"h2", "http/1.1"};
    EngineFixture proxy(onlyThrough(definition));
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    // The trojan server reads datagrams into 8 KiB: sizes it carries whole.
    expectDatagramSizesCarried(proxy.port(), udpEcho_.port(), {0, 1, 2048, 8000});
    // A positive delay shows the same line also serves the engine's own probe.
    EXPECT_GT(delayOf(proxy.engine(), "trojan", "http://127.0.0.1:" + std::to_string(origin_.port()) + "/204"), 0);
}

TEST_F(TrojanUpstream, AWrongPasswordFailsWithAWarning)
{
    auto upstream = startTrojanServer(directory_, "trojan", "right");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    auto definition = upstream.definition;
    definition["password"] = "wrong";
    WarningLog log;
    EngineFixture proxy(onlyThrough(definition), nullptr, log.callbacks());
    auto result = runCurl({"--max-time", "5", "--socks5", "127.0.0.1:" + std::to_string(proxy.port()),
                           "http://127.0.0.1:" + std::to_string(origin_.port()) + "/hello"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(origin_.requests().empty());
    // The warning can come after curl has given up, so it is polled for.
    EXPECT_TRUE(eventually([&] {
        return log.contains(
            "closed the connection without answering: the target may be out of its reach, or the server "
            "did not take the line's password");
    })) << log.text();
    // The probe through the same line fails as well and reports -1.
    EXPECT_EQ(delayOf(proxy.engine(), "trojan", "http://127.0.0.1:" + std::to_string(origin_.port()) + "/204"), -1);
}

// An answer that ends with the origin's close ends its tunnel within seconds: this server sends its close_notify right
// behind the last records, often read in one go with them, and closes only once it has ours.
TEST_F(TrojanUpstream, AnAnswerEndedByTheOriginsCloseEndsTheTunnel)
{
    auto upstream = startTrojanServer(directory_, "trojan", "ends");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    EngineFixture proxy(onlyThrough(upstream.definition));
    // One MiB, so the answer spans many TLS records, with the server's close_notify behind the
    // last of them.
    const std::string body(1024 * 1024, 'x');
    // Twelve tunnels, SOCKS5 on even counts and HTTP CONNECT on odd ones, since the close_notify
    // is only often read with the last records, not always.
    for (int tunnel = 0; tunnel < 12; ++tunnel) {
        const bool socks = tunnel % 2 == 0;
        SCOPED_TRACE(std::string(socks ? "SOCKS5" : "HTTP CONNECT") + " tunnel " + std::to_string(tunnel));
        // Each read waits this long at most: the end must follow the last byte within it.
        BlockingSocket client(proxy.port(), std::chrono::seconds(10));
        if (socks)
            ASSERT_EQ(socks5Request(client, "127.0.0.1", origin_.port()), 0);
        else
            ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin_.port())), 200);
        // HTTP/1.0 with the body's size in the path; the answer must end with the blank line and
        // then exactly these bytes.
        client.send("GET /close/" + std::to_string(body.size()) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        std::string answer;
        try {
            answer = client.receiveUntilClose();
        } catch (const system_error &e) {
            ADD_FAILURE() << "no end: " << e.what();
        }
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + body)) << answer.size() << " bytes came back";
    }
}

// The certificate is checked unless skip-cert-verify says otherwise (the check itself is TlsStream's, tested with
// the HTTP proxy).
TEST_F(TrojanUpstream, ChecksTheCertificateUnlessToldToSkip)
{
    auto upstream = startTrojanServer(directory_, "trojan", "pw");
    ASSERT_TRUE(upstream) << upstream.daemon->log();
    auto definition = upstream.definition;
    // Without skip-cert-verify the server's certificate is checked. It is not trusted here, so
    // CONNECT gets 502 and the log gives the reason.
    definition.erase("skip-cert-verify");
    WarningLog log;
    EngineFixture proxy(onlyThrough(definition), nullptr, log.callbacks());
    BlockingSocket untrusted(proxy.port());
    EXPECT_EQ(httpConnect(untrusted, "127.0.0.1:" + std::to_string(origin_.port())), 502);
    EXPECT_TRUE(log.contains("certificate verify failed")) << log.text();
}

// A relay chain through each new kind: vmess over WebSocket, then vless over TLS, then the trojan server.
TEST_F(TrojanUpstream, RelayChainsThroughEveryNewKind)
{
    if (!findBinary("v2ray"))
        GTEST_SKIP() << "v2ray is not installed";
    // vmess over WebSocket and vless over TLS, each with its own user ID.
    auto first =
        startV2rayServer(directory_, "first", "vmess", "b831381d-6324-4d53-ad4f-8cda48b30811", V2rayTransport::ws);
    auto second =
        startV2rayServer(directory_, "second", "vless", "0f2d4e8a-1b3c-4d5e-8f70-112233445566", V2rayTransport::tls);
    auto third = startTrojanServer(directory_, "third", "chain");
    ASSERT_TRUE(first && second && third);
    auto groups = std::make_shared<MapChainResolver>();
    groups->set("Relay", {"first", "second", "third"}, {"third", "Relay"});
    nlohmann::json config;
    config["proxies"] = {first.definition, second.definition, third.definition};
    // The relay group lists its hops in order: the engine dials first, reaches second through it,
    // then third through both.
    config["proxy-groups"] = {{{"name", "Relay"}, {"type", "relay"}, {"proxies", {"first", "second", "third"}}}};
    config["rules"] = {"MATCH,Relay"};
    // The resolver passed here is what lets the Relay group resolve to its three hops.
    EngineFixture proxy(config, groups);
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    // A positive delay through Relay means a probe crossed the whole chain.
    EXPECT_GT(delayOf(proxy.engine(), "Relay", "http://127.0.0.1:" + std::to_string(origin_.port()) + "/204"), 0);
}
