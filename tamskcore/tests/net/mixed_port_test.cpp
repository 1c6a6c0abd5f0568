/*
 * Runs the whole engine in this process and checks its mixed port end to end. It covers HTTP
 * absolute-form requests, CONNECT tunnels, SOCKS4, SOCKS4a and SOCKS5 over TCP, and SOCKS5 UDP,
 * against origin, TCP echo and UDP echo servers on a fixture thread. Clients are curl or
 * hand-written sockets, and the origin records the requests and connections it saw, so tests check
 * both what the client got and what went upstream. The last tests build their own engines to check
 * socket options on accepted clients and how the port moves onto a port held by closing
 * connections.
 */
#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"
#include "support/through_proxy.h"
#include "test_ports/closing_connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// The mixed port with rules that send everything DIRECT, except names under reject.test.
class MixedPortTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: fixtures_ exists before the servers that take its io
    // context, and proxy_ comes up last. The hosts entry makes origin.test resolve to loopback,
    // and the first rule refuses every name under reject.test.
    MixedPortTest()
        : origin_(fixtures_.io()), other_(fixtures_.io()), echo_(fixtures_.io()), udpEcho_(fixtures_.io()),
          proxy_(nlohmann::json::parse(R"({
              "hosts": {"origin.test": "127.0.0.1"},
              "rules": ["DOMAIN-SUFFIX,reject.test,REJECT", "MATCH,DIRECT"]})"))
    {
    }

    void SetUp() override
    {
        // Every test of this fixture is skipped without curl, including those that use only raw
        // sockets.
        if (!findBinary("curl"))
            GTEST_SKIP() << "curl is not installed";
    }

    std::string proxyUrl() const
    {
        // HTTP proxying and SOCKS share one port, so these two addresses differ only in form.
        return "http://127.0.0.1:" + std::to_string(proxy_.port());
    }
    std::string socksAddress() const
    {
        return "127.0.0.1:" + std::to_string(proxy_.port());
    }
    std::string originUrl(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(origin_.port()) + path;
    }

    FixtureThread fixtures_;
    OriginServer origin_;
    OriginServer other_;
    TcpEchoServer echo_;
    UdpEchoServer udpEcho_;
    EngineFixture proxy_;
};

} // namespace

TEST_F(MixedPortTest, AbsoluteFormRequestsAreSentInOriginForm)
{
    // The origin must get the request in origin form, without the Proxy-Connection hop header, and
    // with a Host header that carries the port.
    auto result = runCurl({"-x", proxyUrl(), "-H", "Proxy-Connection: keep-alive", originUrl("/bytes/200000")});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // Comparing inside EXPECT_TRUE prints only the size on failure instead of two 200000-byte
    // strings.
    EXPECT_TRUE(result.output == std::string(200000, 'x')) << result.output.size();
    auto requests = origin_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/bytes/200000");
    EXPECT_EQ(requests[0].head.find("Proxy-Connection"), std::string::npos);
    EXPECT_NE(requests[0].head.find("Host: 127.0.0.1:"), std::string::npos);
}

TEST_F(MixedPortTest, AbsoluteFormCarriesChunkedUntilCloseAndRequestBodies)
{
    // Chunked, close-delimited and request bodies each take a different framing path, and /204
    // checks that a bodiless status passes through.
    EXPECT_TRUE(runCurl({"-x", proxyUrl(), originUrl("/chunked/25000")}).output == std::string(25000, 'x'));
    EXPECT_TRUE(runCurl({"-x", proxyUrl(), originUrl("/close/3000")}).output == std::string(3000, 'x'));
    std::string body(100000, 'b');
    auto echoed = runCurl({"-x", proxyUrl(), "--data-binary", body, originUrl("/echo")});
    EXPECT_TRUE(echoed.output == body) << echoed.output.size() << " " << echoed.errors;
    EXPECT_EQ(runCurl({"-x", proxyUrl(), "-w", "%{http_code}", originUrl("/204")}).output, "204");
}

// Long bodies move between the sockets with splice(): both directions arrive whole, and the connection serves on.
TEST_F(MixedPortTest, AbsoluteFormCarriesLongBodiesBothWays)
{
    // One curl run fetches two URLs, so /hello is served on the same client connection after the
    // 8000000-byte body.
    auto download = runCurl({"-x", proxyUrl(), originUrl("/bytes/8000000"), originUrl("/hello")});
    ASSERT_EQ(download.exitCode, 0) << download.errors;
    EXPECT_TRUE(download.output == std::string(8000000, 'x') + "hello") << download.output.size();
    std::string body(3000000, 'b');
    // A letter every 4096 bytes, cycling through 26 letters, makes shifted or reordered blocks
    // differ from the body sent.
    for (std::size_t i = 0; i < body.size(); i += 4096)
        body[i] = static_cast<char>('a' + i / 4096 % 26);
    // The pid in the name keeps concurrent test processes from sharing the file. curl reads the
    // body from it through the @ prefix.
    const auto file = std::filesystem::temp_directory_path() / ("tamsk-body-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << body;
    auto echoed = runCurl({"-x", proxyUrl(), "--data-binary", "@" + file.string(), originUrl("/echo")});
    std::filesystem::remove(file);
    EXPECT_TRUE(echoed.output == body) << echoed.output.size() << " " << echoed.errors;
}

// One client connection, requests to two origins: the upstream is kept while the host stays and redialed
// when it changes.
TEST_F(MixedPortTest, KeepsAliveAcrossRequestsToDifferentHosts)
{
    BlockingSocket client(proxy_.port());
    // Reads the head one byte at a time so that no body byte is taken past the blank line, then
    // reads exactly Content-Length bytes. 16 is the length of "Content-Length: ", and stoul stops
    // at the CR. The origin must send Content-Length for this to work.
    auto get = [&](std::uint16_t port, const std::string &path) {
        client.send("GET http://127.0.0.1:" + std::to_string(port) + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos)
            head += client.receiveExactly(1);
        auto at = head.find("Content-Length: ");
        return client.receiveExactly(std::stoul(head.substr(at + 16)));
    };
    EXPECT_EQ(get(origin_.port(), "/bytes/10"), std::string(10, 'x'));
    EXPECT_EQ(get(origin_.port(), "/hello"), "hello");
    EXPECT_EQ(get(other_.port(), "/bytes/7"), std::string(7, 'x'));
    // Of four requests, three go to origin_: entries 0 and 1 are back to back, and entry 2 comes
    // after the request to other_.
    EXPECT_EQ(get(origin_.port(), "/bytes/3"), "xxx");
    auto first = origin_.requests();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].connection, first[1].connection) << "same host: same upstream";
    EXPECT_NE(first[1].connection, first[2].connection) << "host changed in between: a new upstream";
    EXPECT_EQ(other_.requests().size(), 1u);
}

// A client that waits for "100 Continue" before sending its body gets it from the proxy.
TEST_F(MixedPortTest, AnswersExpectContinueForPlainRequests)
{
    BlockingSocket client(proxy_.port());
    client.send("POST " + originUrl("/echo") +
                " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    // 25 bytes is exactly the interim response, and the body is sent only after it has arrived.
    EXPECT_EQ(client.receiveExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("body");
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos)
        head += client.receiveExactly(1);
    EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(client.receiveExactly(4), "body");
    auto requests = origin_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The proxy answered the expectation itself, so the origin never sees Expect.
    EXPECT_EQ(requests[0].head.find("Expect"), std::string::npos);
}

TEST_F(MixedPortTest, ConnectTunnelsThroughTheMixedPort)
{
    // -p tunnels through CONNECT even for a plain http URL.
    auto result = runCurl({"-p", "-x", proxyUrl(), originUrl("/bytes/300000")});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.size(), 300000u);

    BlockingSocket client(proxy_.port());
    // The tunnel target is a name from the hosts entry that points at the TCP echo server, and the
    // 15 bytes read back are the echoed text.
    EXPECT_EQ(httpConnect(client, "origin.test:" + std::to_string(echo_.port())), 200);
    client.send("over the tunnel");
    EXPECT_EQ(client.receiveExactly(15), "over the tunnel");
}

TEST_F(MixedPortTest, Socks5CarriesTcpWithAddressesAndNames)
{
    // --socks5 hands the proxy an address resolved by curl, while --socks5-hostname passes the
    // name, which only the proxy's hosts entry resolves.
    auto byAddress = runCurl({"--socks5", socksAddress(), originUrl("/bytes/100000")});
    ASSERT_EQ(byAddress.exitCode, 0) << byAddress.errors;
    EXPECT_EQ(byAddress.output.size(), 100000u);
    auto byName = runCurl(
        {"--socks5-hostname", socksAddress(), "http://origin.test:" + std::to_string(origin_.port()) + "/hello"});
    ASSERT_EQ(byName.exitCode, 0) << byName.errors;
    EXPECT_EQ(byName.output, "hello");
}

TEST_F(MixedPortTest, Socks4AndSocks4aCarryTcp)
{
    auto byAddress = runCurl({"--socks4", socksAddress(), originUrl("/bytes/100000")});
    ASSERT_EQ(byAddress.exitCode, 0) << byAddress.errors;
    EXPECT_EQ(byAddress.output.size(), 100000u);
    auto byName =
        runCurl({"--socks4a", socksAddress(), "http://origin.test:" + std::to_string(origin_.port()) + "/hello"});
    ASSERT_EQ(byName.exitCode, 0) << byName.errors;
    EXPECT_EQ(byName.output, "hello");
    // Refusals are SOCKS4 answers, not HTTP: a rejected name, and BIND.
    auto rejected = runCurl({"--socks4a", socksAddress(), "http://x.reject.test/"});
    // A name under reject.test fails the curl run, and no HTTP page reaches the output.
    EXPECT_NE(rejected.exitCode, 0);
    EXPECT_EQ(rejected.output, "");
    BlockingSocket bind(proxy_.port());
    bind.send(std::string("\x04\x02\x00\x50\x7f\x00\x00\x01user\0", 13));
    EXPECT_EQ(bind.receiveExactly(2), std::string("\x00\x5b", 2));
}

TEST_F(MixedPortTest, Socks5CarriesUdp)
{
    Socks5UdpClient client(proxy_.port());
    ASSERT_TRUE(client.associated());
    for (int i = 0; i < 3; ++i) {
        client.send("127.0.0.1", udpEcho_.port(), "datagram " + std::to_string(i));
        auto answer = client.receive();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->first, "datagram " + std::to_string(i));
        // The reply names the echo server as its source, so the client can tell which peer
        // answered.
        EXPECT_EQ(answer->second, "127.0.0.1:" + std::to_string(udpEcho_.port()));
    }
    // A datagram addressed by name is resolved through the hosts entry.
    client.send("origin.test", udpEcho_.port(), "by name");
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, "by name");
}

// Up to the largest datagram a SOCKS5 client can send over IPv4 (65,507 bytes less its 10-byte header).
TEST_F(MixedPortTest, Socks5CarriesDatagramsOfEverySize)
{
    expectDatagramSizesCarried(proxy_.port(), udpEcho_.port(), {0, 1, 1472, 2048, 8000, 65338, 65339, 65497});
}

TEST_F(MixedPortTest, RejectAnswersEachProtocolWithItsRefusal)
{
    auto target = "a.reject.test:" + std::to_string(origin_.port());
    BlockingSocket connect(proxy_.port());
    // CONNECT gets 403, SOCKS5 a reply code of 2 and the plain request a 403 page.
    EXPECT_EQ(httpConnect(connect, target), 403);

    BlockingSocket socks(proxy_.port());
    EXPECT_EQ(socks5Request(socks, "a.reject.test", origin_.port()), 2);

    auto plain = runCurl({"-x", proxyUrl(), "-w", "%{http_code}", "http://" + target + "/hello"});
    EXPECT_EQ(plain.output, "403");

    Socks5UdpClient udp(proxy_.port());
    ASSERT_TRUE(udp.associated());
    udp.send("a.reject.test", udpEcho_.port(), "dropped");
    // A rejected datagram is dropped with no refusal message: no reply comes within 500 ms, and
    // nothing reaches the echo server.
    EXPECT_FALSE(udp.receive(std::chrono::milliseconds(500)));
    EXPECT_EQ(udpEcho_.received(), 0u);
    // None of the refused requests reached the origin.
    EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(MixedPortTest, AnswersUnreachableTargets)
{
    std::uint16_t closed;
    {
        asio::io_context scratch;
        // Binding port 0 takes a free loopback port, and closing the acceptor at the end of the
        // scope leaves that port with no listener.
        closed = tcp::acceptor(scratch, tcp::endpoint(asio::ip::address_v4::loopback(), 0)).local_endpoint().port();
    }
    BlockingSocket connect(proxy_.port());
    // A refused connection is answered with 502 over CONNECT and with reply code 5 over SOCKS5.
    EXPECT_EQ(httpConnect(connect, "127.0.0.1:" + std::to_string(closed)), 502);
    BlockingSocket socks(proxy_.port());
    EXPECT_EQ(socks5Request(socks, "127.0.0.1", closed), 5);
}

namespace {

// The engine's own end of a client's connection (the engine runs in this process): the descriptor whose local
// port is the proxy's and whose peer is `client`; -1 while there is none.
int engineSideOf(std::uint16_t proxyPort, const tcp::endpoint &client)
{
    // Every descriptor of this process is examined. Entry names are fd numbers, and descriptors
    // that are not IPv4 sockets fail getsockname or the family check.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Only the local port and the peer's port are compared, not the peer's address.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == proxyPort &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 &&
            ntohs(peer.sin_port) == client.port())
            return fd;
    }
    return -1;
}

int intOption(int fd, int level, int name)
{
    // If getsockopt fails the value stays -1, which fails every comparison made with it.
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
}

} // namespace

// Accepted clients come with the options of a relayed connection (from the listening sockets), and a new
// keep-alive interval holds for the clients accepted after it.
TEST(MixedPortSockets, AcceptedClientsCarryTheRelayOptions)
{
    const auto rules = nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})");
    EngineFixture proxy(rules);
    // The first pass checks the starting interval of 30 seconds. The second applies 7 and checks
    // clients accepted after that.
    for (const int keepAlive : {30, 7}) {
        if (keepAlive != 30) {
            auto changed = rules;
            // mixed-port is set to the port in use, so the interval is the only change.
            changed["mixed-port"] = proxy.port();
            changed["keep-alive-interval"] = keepAlive;
            // An empty string from apply means the profile was taken.
            ASSERT_EQ(proxy.apply(changed), "");
        }
        // Several clients, so that every worker's socket accepts some.
        std::vector<std::unique_ptr<BlockingSocket>> clients;
        for (int i = 0; i < 8; ++i)
            clients.push_back(std::make_unique<BlockingSocket>(proxy.port()));
        for (const auto &client : clients) {
            const auto endpoint = client->socket().local_endpoint();
            int fd = -1;
            // The engine accepts asynchronously, so its side of each connection is polled until it
            // appears.
            ASSERT_TRUE(eventually([&] { return (fd = engineSideOf(proxy.port(), endpoint)) >= 0; }));
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
            EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), keepAlive);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), keepAlive);
        }
    }
}

// A port that only another program's closing connections hold is free: a listener takes it, at once when their
// sockets allowed address reuse, else as soon as they are gone (the kernel refuses the port to everyone until then),
// waiting in the background with the old port serving meanwhile. The checks for a port that a program listens on or
// binds, and for the link meanwhile, are the data plane link test's.
TEST(MixedPortSockets, APortHeldOnlyByAnotherProgramsClosingConnectionsIsTaken)
{
    using test_ports::ClosingConnection;
    const auto rules = nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})");
    EngineFixture proxy(rules);
    struct Case
    {
        ClosingConnection::Holder holder;
        bool reusable;
        bool awaited;
    };
    // A server's connection with SO_REUSEADDR is taken at once; without it, or when a client holds
    // the connection, the move waits.
    for (const auto &c :
         {Case{ClosingConnection::Holder::server, true, false}, Case{ClosingConnection::Holder::server, false, true},
          Case{ClosingConnection::Holder::client, false, true}}) {
        ClosingConnection held(c.holder, c.reusable);
        ASSERT_NE(held.port(), 0);
        const auto where = std::string(c.holder == ClosingConnection::Holder::server ? "a server's" : "a client's") +
                           " connection" + (c.reusable ? " with SO_REUSEADDR" : "");
        auto changed = rules;
        changed["mixed-port"] = held.port();
        // The port before the move is kept to show that it still serves during a wait.
        const auto oldPort = proxy.engine().mixedPort();
        EXPECT_EQ(proxy.apply(changed), "") << where;
        // A non-empty awaitedPorts means the move is still waiting for its port.
        const bool awaited = !proxy.engine().awaitedPorts().empty();
        EXPECT_EQ(awaited, c.awaited) << where << ": " << proxy.engine().awaitedPorts();
        if (awaited) {
            EXPECT_EQ(proxy.engine().mixedPort(), oldPort) << where << ": the old port serves meanwhile";
            held.release();
            // After the closing connection is released the move completes in the background, and
            // the poll allows up to 75 seconds.
            EXPECT_TRUE(eventually([&] { return proxy.engine().mixedPort() == held.port(); }, std::chrono::seconds(75)))
                << where;
        }
        EXPECT_EQ(proxy.engine().mixedPort(), held.port()) << where;
        BlockingSocket client(proxy.engine().mixedPort());
        // A SOCKS5 answer on the new port shows the engine serves there. The request to loopback
        // port 9 is expected to get reply code 5, as an unreachable target does.
        EXPECT_EQ(socks5Request(client, "127.0.0.1", 9), 5) << where << ": served on the port";
    }
}

// A move waiting for its port that the next move to another port calls off says so.
TEST(MixedPortSockets, AWaitForAPortCalledOffByAnotherPortIsLogged)
{
    using test_ports::ClosingConnection;
    const auto rules = nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})");
    WarningLog log(tamsk::config::LogLevel::Info);
    EngineFixture proxy(rules, nullptr, log.callbacks());
    ClosingConnection first(ClosingConnection::Holder::server, false);
    ClosingConnection second(ClosingConnection::Holder::server, false);
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    // Each port is held by a server's closing connection without address reuse, so both moves
    // wait, and the second calls off the first.
    for (const auto port : {first.port(), second.port()}) {
        auto changed = rules;
        changed["mixed-port"] = port;
        EXPECT_EQ(proxy.apply(changed), "");
        EXPECT_FALSE(proxy.engine().awaitedPorts().empty()) << port;
    }
    const auto told = "[Inbound] mixed-port: the wait for " + std::to_string(first.port()) + " is called off, " +
                      std::to_string(second.port()) + " asked for instead";
    // The line is polled for because it may be logged after apply returns, and it must appear
    // exactly once.
    EXPECT_TRUE(eventually([&] { return log.count(told) == 1; })) << log.text();
}
