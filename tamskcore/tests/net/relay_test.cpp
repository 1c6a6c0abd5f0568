#include "net/io/buffer_pool.h"
#include "net/io/prefixed_stream.h"
#include "net/io/tcp_stream.h"
#include "net/relay/relay.h"

#include "support/engine_fixture.h"
#include "support/proxy_clients.h"
#include "support/scripted_stream.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <random>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// A relay in the middle, on one thread: the test's client connects to it, it connects to `backendPort` and hands
// the pair to startRelay with the given options, `connections` times. With `heldBack` the remote stream of the
// first hands out those bytes before the backend's, as a proxy session does with the bytes that came behind the
// server's answer. With `bulkWritesOnAnotherThread` a second thread sends the client's bulk bytes (as for a TUN flow).
class RelayHarness
{
public:
    RelayHarness(std::uint16_t backendPort, RelayOptions options, std::vector<std::uint8_t> heldBack = {},
                 std::size_t connections = 1, bool bulkWritesOnAnotherThread = false)
        : unreleased_(connections), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        if (bulkWritesOnAnotherThread)
            options.bulkWriter = otherIo_.get_executor();
        asio::co_spawn(
            io_,
            [this, backendPort, options, heldBack, connections]() -> awaitable<void> {
                for (std::size_t i = 0; i < connections; ++i) {
                    auto client = co_await acceptor_.async_accept(use_awaitable);
                    tcp::socket remote(io_);
                    const tcp::endpoint backend(asio::ip::address_v4::loopback(), backendPort);
                    co_await remote.async_connect(backend, use_awaitable);
                    StreamPtr clientStream = std::make_shared<TcpStream>(std::move(client));
                    StreamPtr remoteStream = PrefixedStream::wrap(std::make_shared<TcpStream>(std::move(remote)),
                                                                  i == 0 ? heldBack : std::vector<std::uint8_t>{});
                    if (i == 0) {
                        clientStream_ = clientStream;
                        remoteStream_ = remoteStream;
                    }
                    startRelay(clientStream, remoteStream, meter, options, std::make_shared<SignalOnRelease>(*this));
                }
            },
            asio::detached);
        thread_ = std::thread([this] { io_.run(); });
        otherThread_ = std::thread([this] { otherIo_.run(); });
    }
    ~RelayHarness()
    {
        io_.stop();
        otherIo_.stop();
        thread_.join();
        otherThread_.join();
    }
    std::uint16_t port() const
    {
        return acceptor_.local_endpoint().port();
    }
    // Whether every relay ends and lets go of what it owns.
    bool finishes()
    {
        return finished_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    // What closing a connection from the tracker does: closes the client's stream on its executor.
    void closeClientStream()
    {
        closeFromOutside(clientStream_);
    }
    // The same for the remote stream.
    void closeRemoteStream()
    {
        closeFromOutside(remoteStream_);
    }

    // What closing a connection from the tracker does: closes both of its streams on their executor.
    void closeStreams()
    {
        asio::post(io_, [this] {
            if (auto stream = clientStream_.lock())
                stream->close();
            if (auto stream = remoteStream_.lock())
                stream->close();
        });
    }

    TrafficMeter meter;

private:
    void closeFromOutside(const std::weak_ptr<Stream> &stream)
    {
        asio::post(io_, [&stream] {
            if (auto locked = stream.lock())
                locked->close();
        });
    }

    struct SignalOnRelease
    {
        RelayHarness &harness;
        ~SignalOnRelease()
        {
            if (--harness.unreleased_ == 0)
                harness.released_.set_value();
        }
    };

    std::size_t unreleased_; // touched on the relays' thread only
    std::promise<void> released_;
    std::future<void> finished_ = released_.get_future();
    asio::io_context io_;
    // Goes first: coroutines of a relay still running there hand their end to the relay's thread as they go.
    asio::io_context otherIo_;
    asio::executor_work_guard<asio::io_context::executor_type> otherWork_ = asio::make_work_guard(otherIo_);
    tcp::acceptor acceptor_;
    std::weak_ptr<Stream> clientStream_;
    std::weak_ptr<Stream> remoteStream_;
    std::thread thread_;
    std::thread otherThread_;
};

// Takes every descriptor the process may still open (under a lowered limit), so that no pipe can be had.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        auto lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        failure_ = errno;
    }
    ~DescriptorsExhausted()
    {
        for (int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool exhausted() const
    {
        return failure_ == EMFILE && !held_.empty();
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
    int failure_ = 0;
};

// Answers the first request with "101 Switching Protocols", then echoes (a protocol switch such as WebSocket).
class UpgradeServer final : public TcpFixtureServer
{
public:
    static constexpr std::string_view answer =
        "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n";

    explicit UpgradeServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~UpgradeServer() override
    {
        shutdown();
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        std::string head;
        auto buffer = asio::dynamic_buffer(head);
        auto [headError, headSize] = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asTuple);
        if (headError)
            co_return;
        co_await asio::async_write(socket, asio::buffer(answer), asTuple);
        char bytes[4096];
        for (;;) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(bytes), asTuple);
            if (ec)
                break;
            co_await asio::async_write(socket, asio::buffer(bytes, n), asTuple);
        }
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
};

// Answers its first bytes a third of a second later with `answerSize` bytes and closes, as a proxy server passes a
// target's late answer on; the client's end before that ends the session unanswered, as it does with the servers of
// most proxy protocols.
class EndsOnClientEndServer final : public TcpFixtureServer
{
public:
    static constexpr std::size_t answerSize = 300000;

    explicit EndsOnClientEndServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~EndsOnClientEndServer() override
    {
        shutdown();
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override
    {
        using namespace asio::experimental::awaitable_operators;
        char bytes[4096];
        auto [requestError, n] = co_await socket.async_read_some(asio::buffer(bytes), asTuple);
        if (requestError)
            co_return;
        asio::steady_timer answerTime(socket.get_executor(), std::chrono::milliseconds(330));
        auto first = co_await (answerTime.async_wait(asTuple) || socket.async_read_some(asio::buffer(bytes), asTuple));
        if (first.index() == 1)
            co_return; // the client's end, or more than the request
        const std::string answer(answerSize, 'a');
        co_await asio::async_write(socket, asio::buffer(answer), asTuple);
    }
};

std::string randomBytes(std::size_t size)
{
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto &c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// Each way the relay can move bytes: between two plain sockets through a pipe or a buffer, or as coroutines (with the
// client's bulk bytes sent on another thread, as for a TUN flow, or not).
struct RelayMode
{
    const char *name;
    bool socketRelay;
    RelayOptions::SocketCarrier carrier;
    bool bulkWritesOnAnotherThread = false;
};

class RelayTest : public ::testing::TestWithParam<RelayMode>
{
protected:
    RelayOptions options()
    {
        RelayOptions o;
        o.allowZeroCopy = GetParam().socketRelay;
        o.socketCarrier = GetParam().carrier;
        return o;
    }
    bool bulkWritesOnAnotherThread()
    {
        return GetParam().bulkWritesOnAnotherThread;
    }
    FixtureThread fixtures_;
};

// Sends chunks of 256 KiB of `fill` on another thread while `keepSending` holds (always, when null), until a send
// fails: the relay's close the test waits for.
std::future<void> floodUntilClosed(BlockingSocket &client, char fill, const std::atomic<bool> *keepSending = nullptr)
{
    return std::async(std::launch::async, [&client, fill, keepSending] {
        const std::string chunk(256 * 1024, fill);
        try {
            while (!keepSending || *keepSending)
                client.send(chunk);
        } catch (const system_error &) {
        }
    });
}

} // namespace

// The same bytes come back in both directions; the client's half-close reaches the server, whose close comes back.
TEST_P(RelayTest, CarriesBytesBothWaysAndPassesHalfCloseOn)
{
    TcpEchoServer echo(fixtures_.io());
    RelayHarness harness(echo.port(), options(), {}, 1, bulkWritesOnAnotherThread());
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
    ASSERT_TRUE(harness.finishes());
    EXPECT_EQ(harness.meter.up(), payload.size());
    EXPECT_EQ(harness.meter.down(), payload.size());
}

// Bytes the remote stream holds ahead (more than one read takes) come first, then the relay carries on, spliced
// where it can.
TEST_P(RelayTest, HandsOutBytesHeldAheadThenCarriesTheRest)
{
    TcpEchoServer echo(fixtures_.io());
    auto heldBack = randomBytes(40000);
    RelayHarness harness(echo.port(), options(), std::vector<std::uint8_t>(heldBack.begin(), heldBack.end()), 1,
                         bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    auto payload = randomBytes(1024 * 1024 + 5);
    std::thread writer([&] {
        client.send(payload);
        client.shutdownSend();
    });
    auto received = client.receiveUntilClose();
    writer.join();
    EXPECT_TRUE(received == heldBack + payload);
    ASSERT_TRUE(harness.finishes());
    EXPECT_EQ(harness.meter.down(), heldBack.size() + payload.size());
}

// A server that speaks first and keeps talking after the client has half-closed.
TEST_P(RelayTest, KeepsTheOtherDirectionOpenAfterAHalfClose)
{
    TcpSinkServer speaker(fixtures_.io(), 200000);
    RelayHarness harness(speaker.port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("bye");
    client.shutdownSend();
    auto greeting = client.receiveExactly(200000);
    EXPECT_EQ(greeting, std::string(200000, 'g'));
    EXPECT_TRUE(eventually([&] { return speaker.received() == 3; }));
}

// A client that ends its sending side right after its request: its end waits until the answer has ended, and no
// longer (a quiet connection would let it go only after half a minute).
TEST_P(RelayTest, HoldsTheClientsEndBackUntilTheAnswerHasEnded)
{
    EndsOnClientEndServer server(fixtures_.io());
    auto o = options();
    o.holdClientEnd = true;
    o.heldEndIdle = std::chrono::seconds(30);
    RelayHarness harness(server.port(), o, {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("request");
    client.shutdownSend();
    EXPECT_EQ(client.receiveUntilClose(), std::string(EndsOnClientEndServer::answerSize, 'a'));
    EXPECT_TRUE(harness.finishes());
}

// A server that answers only once the client has ended (an echo that closes at the end of its input) gets the held
// end when the connection has gone quiet.
TEST_P(RelayTest, PassesAHeldEndOnOnceTheConnectionIsQuiet)
{
    TcpEchoServer echo(fixtures_.io());
    auto o = options();
    o.holdClientEnd = true;
    o.heldEndIdle = std::chrono::milliseconds(200);
    RelayHarness harness(echo.port(), o, {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("ping");
    client.shutdownSend();
    EXPECT_EQ(client.receiveUntilClose(), "ping");
    EXPECT_TRUE(harness.finishes());
}

TEST_P(RelayTest, ClosesAnIdleConnection)
{
    TcpEchoServer echo(fixtures_.io());
    auto o = options();
    o.idleTimeout = std::chrono::milliseconds(300);
    RelayHarness harness(echo.port(), o, {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("ping");
    EXPECT_EQ(client.receiveExactly(4), "ping");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(harness.finishes());
}

TEST_P(RelayTest, ClosesTheClientWhenTheServerResets)
{
    ResetServer reset(fixtures_.io());
    RelayHarness harness(reset.port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("hello");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(harness.finishes());
}

// Closing one stream from outside (as the tracker does) ends the relay, closes the other side and frees it.
TEST_P(RelayTest, EndsWhenAStreamIsClosedFromOutside)
{
    TcpSinkServer sink(fixtures_.io());
    RelayHarness harness(sink.port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    client.send("hello");
    ASSERT_TRUE(eventually([&] { return sink.received() == 5; }));
    harness.closeClientStream();
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(harness.finishes());
}

// Closing either stream while bytes stream both ways (from outside, as the tracker does, or a failure on that side)
// ends the relay: the client's connection ends, and the relay lets go of both streams and its owner.
TEST_P(RelayTest, EndsWhenEitherStreamIsClosedMidFlight)
{
    for (const bool remoteSide : {false, true}) {
        SCOPED_TRACE(remoteSide ? "the remote stream closed" : "the client stream closed");
        TcpEchoServer echo(fixtures_.io());
        RelayHarness harness(echo.port(), options(), {}, 1, bulkWritesOnAnotherThread());
        BlockingSocket client(harness.port());
        std::atomic<bool> sending{true};
        auto writer = floodUntilClosed(client, 'b', &sending);
        auto closed = std::async(std::launch::async, [&] { return client.closedByPeer(); });
        const bool flowing = eventually([&] { return harness.meter.down() > 8 * 1024 * 1024; });
        if (remoteSide)
            harness.closeRemoteStream();
        else
            harness.closeClientStream();
        EXPECT_TRUE(flowing);
        EXPECT_TRUE(closed.get());
        sending = false;
        writer.get();
        EXPECT_TRUE(harness.finishes());
    }
}

// A server that takes no bytes (its connection waits in the listener's queue, never accepted) while the client floods:
// every buffer on the way fills and each write waits. Closing the remote stream from outside then still ends the relay.
TEST_P(RelayTest, EndsWhenClosedWhileTheServerTakesNothing)
{
    tcp::acceptor unaccepting(fixtures_.io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    RelayHarness harness(unaccepting.local_endpoint().port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    auto writer = floodUntilClosed(client, 'b');
    // Until the relay reads no more: the pipeline is full.
    const bool full = eventually([&] {
        const auto before = harness.meter.up();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return before > 0 && harness.meter.up() == before;
    });
    harness.closeRemoteStream();
    EXPECT_TRUE(full);
    EXPECT_TRUE(client.closedByPeer());
    writer.get();
    EXPECT_TRUE(harness.finishes());
}

// Out of descriptors for a pipe, the bytes still move (through a buffer) rather than the connection being dropped.
TEST_P(RelayTest, CarriesBytesWhenNoPipeCanBeHad)
{
    TcpEchoServer echo(fixtures_.io());
    RelayHarness harness(echo.port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    ASSERT_TRUE(eventually([&] { return echo.accepted() == 1; }));
    auto payload = randomBytes(1024 * 1024);
    {
        DescriptorsExhausted exhausted;
        ASSERT_TRUE(exhausted.exhausted());
        auto writer = std::async(std::launch::async, [&] { client.send(payload); });
        std::string echoed;
        try {
            echoed = client.receiveExactly(payload.size());
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
            error_code ignored;
            client.socket().shutdown(tcp::socket::shutdown_both, ignored); // unblocks the writer
        }
        EXPECT_NO_THROW(writer.get());
        EXPECT_TRUE(echoed == payload);
    }
    client.shutdownSend();
    EXPECT_EQ(client.receiveUntilClose(), "");
    EXPECT_TRUE(harness.finishes());
    EXPECT_EQ(harness.meter.up(), payload.size());
    EXPECT_EQ(harness.meter.down(), payload.size());
}

// A connection that floods its thread does not keep the thread's other connections waiting: a second one is still
// set up, passes its half-close on and sees the server's close while the first floods.
TEST_P(RelayTest, AFloodingConnectionLeavesTheOthersOfItsThreadTheirTurn)
{
    TcpSinkServer sink(fixtures_.io());
    RelayHarness harness(sink.port(), options(), {}, 2, bulkWritesOnAnotherThread());
    BlockingSocket flood(harness.port());
    std::atomic<bool> flooding{true};
    auto writer = std::async(std::launch::async, [&] {
        const std::string chunk(256 * 1024, 'f');
        while (flooding)
            flood.send(chunk);
    });
    const bool flowing = eventually([&] { return sink.received() > 16 * 1024 * 1024; });
    bool otherServed = false;
    if (flowing) {
        BlockingSocket other(harness.port());
        other.shutdownSend();
        otherServed = other.closedByPeer();
    }
    flooding = false;
    EXPECT_NO_THROW(writer.get());
    EXPECT_TRUE(flowing);
    EXPECT_TRUE(otherServed);
    flood.shutdownSend();
    EXPECT_TRUE(flood.closedByPeer());
    EXPECT_TRUE(harness.finishes());
}

// Closed from outside (as the tracker does) while its upload is stuck behind a destination that reads nothing and its
// download has ended: the relay still ends and frees everything.
TEST_P(RelayTest, EndsWhenClosedFromOutsideWhileItsWritesAreStuck)
{
    tcp::acceptor silent(fixtures_.io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket held(fixtures_.io());
    silent.async_accept(held, [&](error_code ec) {
        if (!ec)
            held.shutdown(tcp::socket::shutdown_send, ec); // ends the download, never reads
    });
    RelayHarness harness(silent.local_endpoint().port(), options(), {}, 1, bulkWritesOnAnotherThread());
    BlockingSocket client(harness.port());
    auto writer = floodUntilClosed(client, 'u');
    EXPECT_EQ(client.receiveUntilClose(), "");
    // Stuck once the meter stops moving: every buffer on the way is full.
    std::uint64_t last = 0;
    EXPECT_TRUE(eventually([&] {
        auto now = harness.meter.up();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::exchange(last, now) == now && now > 0;
    }));
    harness.closeStreams();
    EXPECT_TRUE(harness.finishes());
    EXPECT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::promise<void> released;
    asio::post(fixtures_.io(), [&] {
        error_code ignored;
        held.close(ignored);
        silent.close(ignored);
        released.set_value();
    });
    released.get_future().wait();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, RelayTest,
                         ::testing::Values(RelayMode{"splice", true, RelayOptions::SocketCarrier::pipe},
                                           RelayMode{"copy", true, RelayOptions::SocketCarrier::buffer},
                                           RelayMode{"buffered", false, RelayOptions::SocketCarrier::pipe},
                                           RelayMode{"bulkWritesOnAnotherThread", false,
                                                     RelayOptions::SocketCarrier::pipe, true}),
                         [](const auto &info) { return info.param.name; });

// A framed source (sealed chunks) hands out whole frames only, which seldom fill the relay's buffer exactly: reads that
// come close still move the relay on to its larger streaming reads, step by step up to the bulk size.
TEST(BufferedRelay, GrowsItsReadsForAFramedSource)
{
    asio::io_context io;
    constexpr std::size_t frame = 2030;
    constexpr std::size_t total = 2 * 1024 * 1024;
    auto remote =
        std::make_shared<ScriptedStream>(io.get_executor(), [sent = std::size_t{0}](std::size_t offered) mutable {
            auto n = sent < total ? offered / frame * frame : 0;
            sent += n;
            return n;
        });
    auto client = std::make_shared<ScriptedStream>(io.get_executor(), [](std::size_t) { return 0; });
    TrafficMeter meter;
    startRelay(client, remote, meter, RelayOptions{}, nullptr);
    io.run();
    ASSERT_GT(remote->offered.size(), 3u);
    EXPECT_EQ(remote->offered[0], PooledBuffer::defaultSize);
    EXPECT_EQ(remote->offered[1], PooledBuffer::streamingSize);
    for (std::size_t i = 2; i < remote->offered.size(); ++i)
        EXPECT_EQ(remote->offered[i], PooledBuffer::bulkSize) << "read " << i;
    EXPECT_EQ(meter.down(), remote->handedOut);
}

// A plain request answered with "101 Switching Protocols" turns into a tunnel that a relay owns: bytes move both
// ways and are counted on the connection's record, which goes when the tunnel ends.
TEST(RelayHandover, AProtocolSwitchBecomesATunnel)
{
    FixtureThread fixtures;
    UpgradeServer upgrade(fixtures.io());
    EngineFixture proxy(nlohmann::json::parse(R"({"rules": ["MATCH,DIRECT"]})"));
    BlockingSocket client(proxy.port());
    const std::string request = "GET http://127.0.0.1:" + std::to_string(upgrade.port()) +
                                "/socket HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\n";
    client.send(request);
    EXPECT_EQ(client.receiveExactly(UpgradeServer::answer.size()), UpgradeServer::answer);
    auto payload = randomBytes(256 * 1024);
    std::thread writer([&] { client.send(payload); });
    auto echoed = client.receiveExactly(payload.size());
    writer.join();
    EXPECT_TRUE(echoed == payload);
    EXPECT_TRUE(eventually([&] {
        auto list = proxy.engine().connections();
        // (The request goes on rewritten to its origin form, so only its payload is known exactly.)
        return list.size() == 1 && list[0]["upload"].get<std::uint64_t>() > payload.size() &&
               list[0]["download"].get<std::uint64_t>() == UpgradeServer::answer.size() + payload.size();
    }));
    client.shutdownSend();
    EXPECT_EQ(client.receiveUntilClose(), "");
    EXPECT_TRUE(eventually([&] { return proxy.engine().connections().empty(); }));
}
