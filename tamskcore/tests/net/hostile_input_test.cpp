/*
 * Stress tests for a proxy port fed broken input: garbage, half-finished handshakes, refused
 * SOCKS5 requests, bad HTTP heads, and upstreams that stall or reset. The Hostile fixture starts
 * an echo, a stalling and a resetting server on one fixture thread, plus an engine with short
 * timeouts whose rules send two test names to proxies pointing at the stalling server. Each test
 * expects the proxy to answer or close the bad connection in time, and it ends by checking that a
 * fresh client still gets a working tunnel. The last test runs thousands of such connections
 * concurrently and compares descriptors and resident memory before and after.
 */
#include "support/engine_fixture.h"
#include "support/origin_server.h"
#include "support/process_memory.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

class Hostile : public ::testing::Test
{
protected:
    static void shortTimeouts(EngineTuning &tuning)
    {
        // Short timeouts keep the tests quick: a half-open client is dropped after 300 ms, and an
        // idle tunnel is closed after one second.
        tuning.handshakeTimeout = std::chrono::milliseconds(300);
        tuning.tcpIdleTimeout = std::chrono::milliseconds(1000);
        tuning.dialTimeout = std::chrono::milliseconds(800);
    }

    // Reads stall_.port(), so stall_ must be declared before proxy_, which calls this while the
    // fixture is being constructed.
    nlohmann::json config()
    {
        nlohmann::json c;
        c["proxies"] = {
            {{"name", "stalling-http"}, {"type", "http"}, {"server", "127.0.0.1"}, {"port", stall_.port()}},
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

    std::string echoTarget() const
    {
        return "127.0.0.1:" + std::to_string(echo_.port());
    }

    FixtureThread fixtures_;
    TcpEchoServer echo_{fixtures_.io()};
    StallServer stall_{fixtures_.io()};
    ResetServer reset_{fixtures_.io()};
    // Declared last, so the engine is built after the servers it points to and is destroyed before
    // them.
    EngineFixture proxy_{config(), nullptr, {}, &Hostile::shortTimeouts};
};

std::string randomGarbage(std::mt19937 &generator, std::size_t size)
{
    std::string bytes(size, '\0');
    for (auto &c : bytes)
        c = static_cast<char>(generator());
    // A leading 0x05 would make the proxy read the bytes as a SOCKS5 greeting, so that one value
    // is swapped for another fixed byte.
    if (bytes[0] == '\x05')
        bytes[0] = '\x16';
    return bytes;
}

} // namespace

TEST_F(Hostile, GarbageIsRefusedAndClosed)
{
    // A fixed seed makes the random garbage the same on every run.
    std::mt19937 generator(7);
    for (std::string garbage : {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                randomGarbage(generator, 3000), std::string("GET\r\n\r\n"), std::string("\x05\x00", 2),
                                std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9)}) {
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
        // Each partial head must be dropped well within the 5 s bound, far above the 300 ms
        // handshake timeout.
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
        // The second byte of the reply holds its code.
        auto reply = client.receiveExactly(10);
        EXPECT_EQ(reply[1], '\x08') << "address type not supported";
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // Refused as soon as the address type is known, not after the handshake time-out.
        BlockingSocket client(proxy_.port(), std::chrono::milliseconds(200));
        // Greeting and request go in one write; the 200 ms client limit is shorter than the 300 ms
        // handshake timeout, so only an immediate refusal can pass.
        client.send(std::string("\x05\x01\x00\x05\x01\x00\x09", 7));
        EXPECT_EQ(client.receiveExactly(2), std::string("\x05\x00", 2));
        EXPECT_EQ(client.receiveExactly(10)[1], '\x08');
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
        // A header of 70 KiB must be refused with 431 rather than read in full.
        client.send("GET http://a.example/ HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
        EXPECT_EQ(client.receiveUntilClose().substr(0, 12), "HTTP/1.1 431");
    }
    // Conflicting length headers, a relative target in a proxy request, a CONNECT without a port
    // and two different Content-Length values are each answered with 400.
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
        // A direct CONNECT to the stalling server succeeds; the tunnel then closes once the
        // one-second idle timeout passes.
        ASSERT_EQ(httpConnect(client, "127.0.0.1:" + std::to_string(stall_.port())), 200);
        client.send("anyone there?");
        EXPECT_TRUE(client.closedByPeer()) << "closed once idle";
    }
    {
        BlockingSocket client(proxy_.port());
        // DOMAIN rules send these names to the proxies that point at the stalling server, so each
        // handshake runs into the dial or handshake timeout.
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
    // The connection record must be removed once the reset has closed both sides.
    EXPECT_TRUE(eventually([&] { return proxy_.engine().connections().empty(); }));
    expectStillServing();
}

namespace {

// One way a connection ends badly: what the client sends, then either it hangs up at once or it waits for the
// proxy to close and checks how the proxy's answer starts.
struct BadConnection
{
    std::string send;
    bool hangUp = false;
    std::string answerStartsWith;
};

// Runs `count` bad connections (taking the kinds in turn), at most `inFlight` at a time; returns, for each kind,
// the number of them the proxy did not close in time or answered wrongly.
std::vector<std::size_t> runBadConnections(std::uint16_t port, const std::vector<BadConnection> &kinds,
                                           std::size_t count, std::size_t inFlight)
{
    using namespace asio::experimental::awaitable_operators;
    // A single-threaded io_context runs all workers, so `next` and `failed` are shared without
    // locks.
    asio::io_context io(1);
    std::size_t next = 0;
    std::vector<std::size_t> failed(kinds.size());
    auto one = [&](const BadConnection &kind) -> awaitable<bool> {
        tcp::socket socket(io);
        const tcp::endpoint proxy(asio::ip::address_v4::loopback(), port);
        // A failed connect or write counts as a failure for that kind.
        auto [connectError] = co_await socket.async_connect(proxy, asTuple);
        if (connectError)
            co_return false;
        if (!kind.send.empty()) {
            auto [writeError, n] = co_await asio::async_write(socket, asio::buffer(kind.send), asTuple);
            if (writeError)
                co_return false;
        }
        // Returning drops the socket, so the client hangs up right after sending.
        if (kind.hangUp)
            co_return true;
        // Until the proxy closes (an orderly end or a reset), keeping the start of its answer.
        auto untilClosed = [&]() -> awaitable<std::string> {
            std::string answer;
            char buffer[512];
            for (;;) {
                auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
                if (ec)
                    co_return answer;
                // Keeps at most 64 bytes from each read; only the start of the answer is compared.
                answer.append(buffer, std::min(n, std::size_t{64}));
            }
        };
        asio::steady_timer deadline(io, std::chrono::seconds(10));
        auto reading = untilClosed();
        auto waiting = deadline.async_wait(asTuple);
        // Whichever finishes first wins: index 0 means the proxy closed; otherwise the 10 s
        // deadline passed first.
        auto outcome = co_await (std::move(reading) || std::move(waiting));
        if (outcome.index() != 0)
            co_return false;
        // An empty expected prefix accepts any answer, so those kinds only have to be closed in
        // time.
        co_return std::get<0>(outcome).starts_with(kind.answerStartsWith);
    };
    auto worker = [&]() -> awaitable<void> {
        while (next < count) {
            // Claims the index before awaiting, so no two workers take the same one; with 10000
            // runs over 9 kinds, kind 0 runs 1112 times and the others 1111.
            auto index = next++ % kinds.size();
            if (!co_await one(kinds[index]))
                ++failed[index];
        }
    };
    // Starts `inFlight` workers, so at most that many connections are open at once.
    for (std::size_t i = 0; i < inFlight; ++i)
        asio::co_spawn(io, worker, asio::detached);
    io.run();
    return failed;
}

std::size_t openDescriptors()
{
    // Counts the entries of /proc/self/fd, which is Linux only.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

} // namespace

// Ten thousand connections that end badly in different ways leave no memory, descriptors or connection records
// behind, and every one of them is closed by the proxy.
TEST_F(Hostile, TenThousandBadConnectionsLeakNothing)
{
    std::mt19937 generator(7);
    auto target = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    auto socks5Connect = [](std::uint16_t port) {
        return std::string("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11) + static_cast<char>(port >> 8) +
               static_cast<char>(port & 0xff);
    };
    const std::vector<BadConnection> kinds = {
        {randomGarbage(generator, 600)},
        {randomGarbage(generator, 3)},
        {std::string("\x05\x01\x00\x05\x01\x00\x09", 7), false, std::string("\x05\x00\x05\x08", 4)},
        {std::string("\x05\x01", 2)}, // half-open: dropped after the handshake time-out
        {"GET http://a.exam", true},
        {"", true},
        {"CONNECT " + target(reset_.port()) + " HTTP/1.1\r\n\r\nx", false, "HTTP/1.1 200"},
        {socks5Connect(reset_.port()) + "x", false, std::string("\x05\x00\x05\x00", 4)},
        {"CONNECT " + target(stall_.port()) + " HTTP/1.1\r\n\r\nx", false, "HTTP/1.1 200"}, // closed once idle
    };
    constexpr std::size_t inFlight = 200;
    // One zero per kind, so a mismatch shows which kind failed.
    const std::vector<std::size_t> noFailures(kinds.size());
    auto noRecordsLeft = [&] { return eventually([&] { return proxy_.engine().connections().empty(); }); };

    // A first round brings the pools and the allocator to their working size.
    EXPECT_EQ(runBadConnections(proxy_.port(), kinds, 1000, inFlight), noFailures);
    ASSERT_TRUE(noRecordsLeft());
    // Returns freed memory to the system before each measurement, so both readings are taken the
    // same way.
    trimAllocator();
    // Marked maybe_unused because the comparison below is compiled out under sanitizers.
    [[maybe_unused]] auto memoryBefore = residentBytes();
    auto descriptorsBefore = openDescriptors();

    EXPECT_EQ(runBadConnections(proxy_.port(), kinds, 10000, inFlight), noFailures);
    EXPECT_TRUE(noRecordsLeft());
    trimAllocator();
    [[maybe_unused]] auto memoryAfter = residentBytes();
    // Idle pipes the workers keep for reuse are the only descriptors that may have come.
    EXPECT_LT(openDescriptors(), descriptorsBefore + 256);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's allocator keeps freed memory back, so resident memory says nothing there.)
    EXPECT_LT(memoryAfter, memoryBefore + 16 * 1024 * 1024)
        << "resident memory grew from " << memoryBefore << " to " << memoryAfter;
#endif
    expectStillServing();
}
