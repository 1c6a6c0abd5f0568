/*
 * Runs the engine against a local tinyproxy that asks for basic authentication, and checks what an
 * HTTP upstream can and cannot carry. Every TCP form goes through it, wrong credentials carry
 * nothing, and UDP moves on to the next rule or is dropped, since such a proxy has no UDP. Each
 * test builds a profile from the fixture's proxy definition, starts an EngineFixture on it, and
 * drives it with SOCKS5 and HTTP CONNECT clients against a local origin and UDP echo server. A TLS
 * front placed before tinyproxy turns the same upstream into an HTTP proxy over TLS, and its
 * self-signed certificate is tried three ways in turn.
 */
#include "net/io/tls_stream.h"

#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "support/tls_front.h"
#include "support/upstream_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

class HttpUpstream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!findBinary("tinyproxy") || !findBinary("curl"))
            GTEST_SKIP() << "tinyproxy or curl is not installed";
        // Started under the name corp, which the default MATCH,corp rule and the UDP rules below
        // refer to. A failed start leaves upstream_ false, and the assertion prints the daemon's
        // log.
        upstream_ = startTinyproxy(directory_, "corp", Credentials{"alice", "s3cret"});
        ASSERT_TRUE(upstream_) << upstream_.daemon->log();
    }

    // Builds a profile with this one proxy and the given rules, with origin.test mapped to
    // loopback through hosts. The rules arrive as JSON text, so a caller passes an array string;
    // the default sends every flow to corp.
    nlohmann::json config(const nlohmann::json &proxy, const std::string &rules = R"(["MATCH,corp"])")
    {
        auto c = nlohmann::json::parse(R"({"hosts": {"origin.test": "127.0.0.1"}})");
        c["proxies"] = nlohmann::json::array({proxy});
        c["rules"] = nlohmann::json::parse(rules);
        return c;
    }

    // Holds tinyproxy's files, and later the PEM file of the certificate that gets trusted.
    TempDir directory_;
    // Declared before the servers that take its io context: members are built in declaration order
    // and destroyed in reverse, so the thread outlives them.
    FixtureThread fixtures_;
    OriginServer origin_{fixtures_.io()};
    UdpEchoServer udpEcho_{fixtures_.io()};
    Upstream upstream_;
};

} // namespace

TEST_F(HttpUpstream, CarriesEveryTcpFormWithBasicAuthentication)
{
    EngineFixture proxy(config(upstream_.definition));
    expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
    auto list = proxy.engine().connections();
    EXPECT_GE(origin_.requests().size(), 4u);
    EXPECT_EQ(proxy.engine().totalTraffic(true), proxy.engine().totalTraffic(false))
        << "all bytes went through the proxy";
}

TEST_F(HttpUpstream, WrongCredentialsFailTheConnection)
{
    auto definition = upstream_.definition;
    definition["password"] = "wrong";
    EngineFixture proxy(config(definition));
    BlockingSocket client(proxy.port());
    // A refused upstream reaches the HTTP client as 502.
    EXPECT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin_.port())), 502);
    BlockingSocket socks(proxy.port());
    // The SOCKS5 client sees the same refusal as a nonzero reply code.
    EXPECT_NE(socks5Request(socks, "127.0.0.1", origin_.port()), 0);
}

// An HTTP proxy carries no UDP: in rule mode the flow moves on to the next rule, said once per rule and line
// at info level; in global mode it is dropped.
TEST_F(HttpUpstream, UdpSkipsToTheNextRuleOrIsDropped)
{
    auto groups = std::make_shared<MapChainResolver>();
    groups->set("GLOBAL", {"corp"}, {"corp", "GLOBAL"});
    WarningLog log(tamsk::config::LogLevel::Info);
    // UDP meets corp first, which cannot carry it, so it falls to DIRECT. TCP skips both UDP rules
    // and matches MATCH,corp.
    EngineFixture proxy(config(upstream_.definition, R"(["NETWORK,udp,corp", "NETWORK,udp,DIRECT", "MATCH,corp"])"),
                        groups, log.callbacks());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    UdpEchoServer otherEcho(fixtures_.io());
    // A second flow to another port meets the same rule again, yet the count stays at one: the
    // notice is logged once per rule and line, not once per flow.
    expectUdpCarried(proxy.port(), otherEcho.port());
    EXPECT_EQ(log.count("[Rule] NETWORK,udp,corp: corp cannot carry UDP"), 1u) << log.text();
    // A UDP record lives as long as its association: read the list with one open.
    Socks5UdpClient routed(proxy.port());
    ASSERT_TRUE(routed.associated());
    routed.send("127.0.0.1", udpEcho_.port(), "routed");
    ASSERT_TRUE(routed.receive());
    auto list = proxy.engine().connections();
    ASSERT_FALSE(list.empty());
    // The newest record shows DIRECT, the rule the flow moved on to, not corp.
    EXPECT_EQ(list.back()["chains"], nlohmann::json::parse(R"(["DIRECT"])"));

    // Global mode has no next rule to fall to, so a UDP flow bound for corp is dropped.
    proxy.engine().setMode(tamsk::config::Mode::Global);
    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    auto before = udpEcho_.received();
    client.send("127.0.0.1", udpEcho_.port(), "dropped");
    // No echo within half a second and an unchanged count at the echo server together show the
    // datagram never left the engine.
    EXPECT_FALSE(client.receive(std::chrono::milliseconds(500)));
    EXPECT_EQ(udpEcho_.received(), before);
}

// The log names a rule as the profile writes it, a MATCH rule without an empty payload.
TEST_F(HttpUpstream, AMatchRuleThatCannotCarryUdpIsNamedAsWritten)
{
    WarningLog log(tamsk::config::LogLevel::Info);
    // With MATCH the rule is printed as MATCH,corp, with no empty field for the missing payload.
    EngineFixture proxy(config(upstream_.definition, R"(["MATCH,corp"])"), nullptr, log.callbacks());
    expectUdpCarried(proxy.port(), udpEcho_.port());
    EXPECT_EQ(log.count("[Rule] MATCH,corp: corp cannot carry UDP"), 1u) << log.text();
}

// tinyproxy behind a TLS terminator is an HTTP proxy over TLS; its self-signed certificate passes only with
// skip-cert-verify or once trusted.
TEST_F(HttpUpstream, TlsProxyVerifiesItsCertificate)
{
    auto certificate = TestCertificate::generate();
    // The front terminates TLS on its own port and forwards the plain stream to tinyproxy's port,
    // so the definition's port is replaced by the front's.
    TlsFront front(fixtures_.io(), upstream_.port, certificate);
    auto definition = upstream_.definition;
    definition["port"] = front.port();
    definition["tls"] = true;
    definition["skip-cert-verify"] = true;
    {
        EngineFixture proxy(config(definition));
        expectTcpFormsCarry(proxy.port(), "127.0.0.1", origin_.port());
        // Four or more handshakes at the front show the carried forms went over TLS.
        EXPECT_GE(front.handshakes(), 4u);
    }
    // Same front with verification on: the certificate is not yet trusted, so CONNECT fails.
    definition["skip-cert-verify"] = false;
    {
        WarningLog log;
        EngineFixture proxy(config(definition), nullptr, log.callbacks());
        BlockingSocket client(proxy.port());
        EXPECT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin_.port())), 502) << "untrusted certificate";
        // The log says why, not only that the handshake failed.
        EXPECT_TRUE(log.contains("certificate verify failed")) << log.text();
    }
    // Writes the certificate as PEM into the temporary directory and adds it as a trust anchor.
    // The engine started after this accepts the same front with verification still on.
    ASSERT_TRUE(addTrustAnchors(directory_.write("front.pem", certificate.certificatePem).string()));
    {
        EngineFixture proxy(config(definition));
        BlockingSocket client(proxy.port());
        EXPECT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(origin_.port())), 200) << "trusted certificate";
    }
}
