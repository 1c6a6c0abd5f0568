// The core never dials its own listeners or the helper service for a client: through the mixed port any local
// user would otherwise reach them from the core's user and address.
#include "net/outbound/own_listeners.h"
#include "support/engine_fixture.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

std::string loopback(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace

TEST(OwnListeners, ARequestForTheCoresOwnListenersOrTheHelperIsRefusedAndLogged)
{
    FixtureThread fixtures;
    TcpEchoServer controller(fixtures.io()); // listens where the controller is configured, as the controller would
    TcpEchoServer elsewhere(fixtures.io());
    const auto config = nlohmann::json{{"rules", {"MATCH,DIRECT"}},
                                       {"hosts", {{"self.test", "127.0.0.1"}}},
                                       {"external-controller", loopback(controller.port())}};
    WarningLog log;
    EngineFixture proxy(config, nullptr, log.callbacks());
    const std::string mixed = std::to_string(proxy.port());
    const std::pair<std::string, std::string> cases[] = {
        {loopback(proxy.port()), "this core's mixed-port"},
        {"self.test:" + mixed, "this core's mixed-port"},
        {"0.0.0.0:" + mixed, "this core's mixed-port"},
        {loopback(controller.port()), "this core's external-controller"},
        {loopback(helperServicePort), "the helper service"},
    };
    for (const auto &[authority, role] : cases) {
        BlockingSocket client(proxy.port());
        // Every case must be refused and logged with the authority and the listener it leads to.
        EXPECT_NE(httpConnect(client, authority), 200) << authority;
        EXPECT_TRUE(log.contains(authority + " leads to " + role + ", which the core never dials for a client"))
            << authority << "\n"
            << log.text();
    }
    // The controller's echo server never saw a connection, so nothing was dialed before the
    // refusal.
    EXPECT_EQ(controller.accepted(), 0u);
    // Other services on loopback, and other loopback addresses, are reached as ever.
    BlockingSocket client(proxy.port());
    EXPECT_EQ(httpConnect(client, loopback(elsewhere.port())), 200);
}

TEST(OwnListeners, AListenerOnEveryInterfaceIsReachedThroughAnyLocalAddress)
{
    FixtureThread fixtures;
    TcpEchoServer elsewhere(fixtures.io());
    WarningLog log;
    // With allow-lan and bind-address "*" the listener is on every interface, so any local address
    // with its port leads back to it.
    EngineFixture proxy({{"rules", {"MATCH,DIRECT"}}, {"allow-lan", true}, {"bind-address", "*"}}, nullptr,
                        log.callbacks());
    const std::string mixed = std::to_string(proxy.port());
    for (const std::string &authority : {"127.0.0.2:" + mixed, "[::1]:" + mixed, loopback(proxy.port())}) {
        BlockingSocket client(proxy.port());
        EXPECT_NE(httpConnect(client, authority), 200) << authority;
        EXPECT_TRUE(log.contains(authority + " leads to this core's mixed-port")) << authority << "\n" << log.text();
    }
    BlockingSocket client(proxy.port());
    EXPECT_EQ(httpConnect(client, loopback(elsewhere.port())), 200) << "a loopback service on another port";
}

TEST(OwnListeners, ADatagramForTheDnsListenerIsDropped)
{
    WarningLog log;
    // Port 0 in the DNS listen address lets the system pick one, and dnsEndpoint reports the port
    // it got.
    EngineFixture proxy({{"rules", {"MATCH,DIRECT"}}, {"dns", {{"enable", true}, {"listen", "127.0.0.1:0"}}}}, nullptr,
                        log.callbacks());
    const auto dns = proxy.engine().dnsEndpoint();
    ASSERT_TRUE(dns);
    Socks5UdpClient client(proxy.port());
    ASSERT_TRUE(client.associated());
    // A query for "a.test", type A: the listener would answer it.
    client.send("127.0.0.1", dns->port(),
                std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x01"
                            "a\x04test\x00\x00\x01\x00\x01",
                            24));
    // The datagram goes out with no reply to wait for, so the test polls the log for the drop
    // warning.
    EXPECT_TRUE(eventually([&] { return log.contains(loopback(dns->port()) + " leads to this core's DNS listener"); }))
        << log.text();
}
