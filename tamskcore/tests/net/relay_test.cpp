#include "net/relay.h"
#include "net/tcp_stream.h"

#include "support/engine_fixture.h"
#include "support/proxy_clients.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// A one-connection relay in the middle: the test's client connects to it, it connects to `backendPort`
// and relays with the given options.
class RelayHarness
{
public:
    RelayHarness(std::uint16_t backendPort, RelayOptions options)
        : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        asio::co_spawn(io_, [this, backendPort, options]() -> awaitable<void> {
            auto client = co_await acceptor_.async_accept(use_awaitable);
            tcp::socket remote(io_);
            const tcp::endpoint backend(asio::ip::address_v4::loopback(), backendPort);
            co_await remote.async_connect(backend, use_awaitable);
            TcpStream clientStream(std::move(client));
            TcpStream remoteStream(std::move(remote));
            co_await relay(clientStream, remoteStream, meter, options);
            finished.set_value();
        }, asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~RelayHarness()
    {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    TrafficMeter meter;
    std::promise<void> finished;

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

std::string randomBytes(std::size_t size)
{
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto &c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

class RelayTest : public ::testing::TestWithParam<bool>
{
protected:
    RelayOptions options()
    {
        RelayOptions o;
        o.allowZeroCopy = GetParam();
        return o;
    }
    FixtureThread fixtures_;
};

} // namespace

// The same bytes come back in both directions; the client's half-close reaches the server, whose close comes back.
TEST_P(RelayTest, CarriesBytesBothWaysAndPassesHalfCloseOn)
{
    TcpEchoServer echo(fixtures_.io());
    RelayHarness harness(echo.port(), options());
    BlockingSocket client(harness.port());
    auto payload = randomBytes(3 * 1024 * 1024 + 17);
    std::thread writer([&] {
        client.send(payload);
        client.shutdownSend();
    });
    auto echoed = client.receiveUntilClose();
    writer.join();
    EXPECT_EQ(echoed.size(), payload.size());
    EXPECT_TRUE(echoed == payload);
    ASSERT_EQ(harness.finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(harness.meter.up(), payload.size());
    EXPECT_EQ(harness.meter.down(), payload.size());
}

// A server that speaks first and keeps talking after the client has half-closed.
TEST_P(RelayTest, KeepsTheOtherDirectionOpenAfterAHalfClose)
{
    TcpSinkServer speaker(fixtures_.io(), 200000);
    RelayHarness harness(speaker.port(), options());
    BlockingSocket client(harness.port());
    client.send("bye");
    client.shutdownSend();
    auto greeting = client.receiveExactly(200000);
    EXPECT_EQ(greeting, std::string(200000, 'g'));
    EXPECT_TRUE(eventually([&] { return speaker.received() == 3; }));
}

TEST_P(RelayTest, ClosesAnIdleConnection)
{
    TcpEchoServer echo(fixtures_.io());
    auto o = options();
    o.idleTimeout = std::chrono::milliseconds(300);
    RelayHarness harness(echo.port(), o);
    BlockingSocket client(harness.port());
    client.send("ping");
    EXPECT_EQ(client.receiveExactly(4), "ping");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(harness.finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_P(RelayTest, ClosesTheClientWhenTheServerResets)
{
    ResetServer reset(fixtures_.io());
    RelayHarness harness(reset.port(), options());
    BlockingSocket client(harness.port());
    client.send("hello");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(harness.finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(ZeroCopyAndBuffered, RelayTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "splice" : "buffered"; });
