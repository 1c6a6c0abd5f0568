#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/process_memory.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <random>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

class Hostile : public ::testing::Test
{
protected:
    static void shortTimeouts(EngineSettings &settings)
    {
        settings.handshakeTimeout = std::chrono::milliseconds(300);
        settings.tcpIdleTimeout = std::chrono::milliseconds(1000);
        settings.dialTimeout = std::chrono::milliseconds(800);
    }

    nlohmann::json config()
    {
        nlohmann::json c;
        c["proxies"] = {{{"name", "stalling-http"}, {"type", "http"}, {"server", "127.0.0.1"}, {"port", stall_.port()}},
                        {{"name", "stalling-socks"}, {"type", "socks5"}, {"server", "127.0.0.1"}, {"port", stall_.port()}}};
        c["hosts"] = {{"via-http.test", "127.0.0.1"}, {"via-socks.test", "127.0.0.1"}};
        c["rules"] = {"DOMAIN,via-http.test,stalling-http", "DOMAIN,via-socks.test,stalling-socks", "MATCH,DIRECT"};
        return c;
    }

    // A fresh client gets a working tunnel: one bad connection never takes the port down.
    void expectStillServing()
    {
        BlockingSocket client(proxy_.port());
        ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(echo_.port())), 200);
        client.send("alive");
        EXPECT_EQ(client.receiveExactly(5), "alive");
    }

    std::string echoTarget() const { return "127.0.0.1:" + std::to_string(echo_.port()); }

    FixtureThread fixtures_;
    TcpEchoServer echo_{fixtures_.io()};
    StallServer stall_{fixtures_.io()};
    ResetServer reset_{fixtures_.io()};
    EngineFixture proxy_{config(), nullptr, {}, &Hostile::shortTimeouts};
};

std::string randomGarbage(std::mt19937 &generator, std::size_t size)
{
    std::string bytes(size, '\0');
    for (auto &c : bytes)
        c = static_cast<char>(generator());
    if (bytes[0] == '\x05')
        bytes[0] = '\x16';
    return bytes;
}

} // namespace

TEST_F(Hostile, GarbageIsRefusedAndClosed)
{
    std::mt19937 generator(7);
    for (std::string garbage : {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                randomGarbage(generator, 3000), std::string("GET\r\n\r\n"),
                                std::string("\x05\x00", 2), std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9)}) {
        BlockingSocket client(proxy_.port());
        client.send(garbage);
        EXPECT_TRUE(client.closedByPeer()) << garbage.size();
    }
    expectStillServing();
}

TEST_F(Hostile, HalfOpenClientsAreDroppedAfterTheHandshakeTimeout)
{
    for (std::string partial : {std::string(), std::string("GET http://a.example/ HTT"), std::string("\x05\x01", 2),
                                std::string("\x05\x01\x00\x05\x01\x00\x03\x20short", 13)}) {
        BlockingSocket client(proxy_.port());
        if (!partial.empty())
            client.send(partial);
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.closedByPeer()) << partial.size();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    expectStillServing();
}

TEST_F(Hostile, Socks5RefusalsCarryTheirReplyCodes)
{
    {
        BlockingSocket client(proxy_.port());
        client.send(std::string("\x05\x01\x00", 3));
        EXPECT_EQ(client.receiveExactly(2), std::string("\x05\x00", 2));
        client.send(std::string("\x05\x01\x00\x07\x01\x02\x03\x04\x00\x50", 10));
        auto reply = client.receiveExactly(10);
        EXPECT_EQ(reply[1], '\x08') << "address type not supported";
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        BlockingSocket client(proxy_.port());
        EXPECT_EQ(socks5Request(client, "127.0.0.1", echo_.port(), 0x02), 7) << "BIND is not supported";
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        BlockingSocket client(proxy_.port());
        client.send(std::string("\x05\x01\x02", 3));
        EXPECT_EQ(client.receiveExactly(2), std::string("\x05\xff", 2)) << "no acceptable method";
        EXPECT_TRUE(client.closedByPeer());
    }
    expectStillServing();
}

TEST_F(Hostile, OversizedAndMalformedHeadsAreRefused)
{
    {
        BlockingSocket client(proxy_.port());
        client.send("GET http://a.example/ HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
        EXPECT_EQ(client.receiveUntilClose().substr(0, 12), "HTTP/1.1 431");
    }
    for (std::string bad : {"GET http://a.example/ HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
                            "GET /relative HTTP/1.1\r\nHost: a\r\n\r\n", "CONNECT nohostport HTTP/1.1\r\n\r\n",
                            "GET http://a.example/ HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"}) {
        BlockingSocket client(proxy_.port());
        client.send(bad);
        EXPECT_EQ(client.receiveUntilClose().substr(0, 12), "HTTP/1.1 400") << bad;
    }
    expectStillServing();
}

TEST_F(Hostile, StallingUpstreamsTimeOut)
{
    {
        BlockingSocket client(proxy_.port());
        ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(stall_.port())), 200);
        client.send("anyone there?");
        EXPECT_TRUE(client.closedByPeer()) << "closed once idle";
    }
    {
        BlockingSocket client(proxy_.port());
        EXPECT_EQ(httpConnect(client, "via-http.test:80"), 504) << "an HTTP proxy that never answers";
    }
    {
        BlockingSocket client(proxy_.port());
        EXPECT_EQ(socks5Request(client, "via-socks.test", 80), 6) << "a SOCKS5 proxy that never answers";
    }
    auto absolute = BlockingSocket(proxy_.port());
    absolute.send("GET http://127.0.0.1:" + std::to_string(stall_.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(absolute.closedByPeer()) << "a plain request whose origin never answers";
    expectStillServing();
}

TEST_F(Hostile, ResettingUpstreamClosesTheClient)
{
    BlockingSocket client(proxy_.port());
    ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(reset_.port())), 200);
    client.send("trigger");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(eventually([&] { return proxy_.engine().connections().empty(); }));
    expectStillServing();
}

// Ten thousand connections that end badly in different ways leave no memory or connection records behind.
TEST_F(Hostile, TenThousandBadConnectionsLeakNothing)
{
    auto resetTarget = "127.0.0.1:" + std::to_string(reset_.port());
    auto port = proxy_.port();
    auto badConnection = [&](int kind, std::mt19937 &generator) {
        try {
            BlockingSocket client(port, std::chrono::seconds(5));
            switch (kind % 5) {
            case 0: client.send(randomGarbage(generator, 1 + generator() % 600)); break;
            case 1: client.send(std::string("\x05\x01\x00\x05\x01\x00\x09", 7)); break;
            case 2: client.send("GET http://a.exam"); client.close(); return;
            case 3: client.close(); return;
            case 4:
                if (httpConnect(client, resetTarget) == 200)
                    client.send("x");
                break;
            }
            client.closedByPeer();
        } catch (const std::exception &) {
        }
    };
    auto run = [&](int count) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 generator(static_cast<unsigned>(t));
                for (int i = t; i < count; i += 4)
                    badConnection(i, generator);
            });
        for (auto &thread : threads)
            thread.join();
        EXPECT_TRUE(eventually([&] { return proxy_.engine().connections().empty(); }));
    };
    run(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    trimAllocator();
    auto before = residentBytes();
    run(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    trimAllocator();
    auto after = residentBytes();
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing there.)
    EXPECT_LT(after, before + 16 * 1024 * 1024) << "resident memory grew from " << before << " to " << after;
#endif
    expectStillServing();
}
