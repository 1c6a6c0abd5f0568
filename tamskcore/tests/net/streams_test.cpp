#include "net/io/async_mutex.h"
#include "net/io/net_error.h"
#include "net/io/prefixed_stream.h"
#include "net/io/receive_buffer.h"
#include "net/io/tcp_stream.h"
#include "net/io/tls_stream.h"

#include "support/external_daemon.h"
#include "support/scripted_stream.h"
#include "support/test_servers.h"
#include "support/tls_front.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

// Connects to 127.0.0.1:`port` and runs a TLS session with `options`; returns the echo of "ping" or the error.
std::string tlsPing(std::uint16_t port, TlsClientOptions options)
{
    asio::io_context io;
    std::string result;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            try {
                tcp::socket socket(io);
                co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), use_awaitable);
                StreamPtr plain = std::make_shared<TcpStream>(std::move(socket));
                auto tls = co_await TlsStream::connect(plain, options);
                const std::string ping = "ping";
                co_await writeAll(*tls, asio::buffer(ping));
                char buffer[4];
                co_await readExactly(*tls, asio::buffer(buffer));
                result.assign(buffer, 4);
            } catch (const system_error &e) {
                result = e.code() == NetErrc::tlsFailed ? "tls-failed" : e.code().message();
            }
        },
        asio::detached);
    io.run();
    return result;
}

// Two connected ends on 127.0.0.1: the connecting one first, then the accepted one.
std::pair<tcp::socket, tcp::socket> connectedPair(asio::io_context &io)
{
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket peer(io);
    peer.connect(acceptor.local_endpoint());
    return {std::move(peer), acceptor.accept()};
}

} // namespace

// Reading in batches must not hold back what a peer sends below a batch, nor bend the bytes, the end or a close.
TEST(TcpStream, ReadsInBatchesWithoutHoldingBackSmallAnswers)
{
    asio::io_context io;
    auto [peer, accepted] = connectedPair(io);
    auto stream = std::make_shared<TcpStream>(std::move(accepted));
    ASSERT_TRUE(peerIsLocal(*stream->plainSocket()));
    stream->readInBatches();

    std::string bulk(300 * 1024, '\0');
    for (std::size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<char>(i * 7);
    std::vector<std::string> answers;
    // Each part goes out once the one before has been read: held back, it would arrive together with the next.
    std::array<std::promise<void>, 3> heard;
    const auto whenHeard = [&](std::size_t part) { heard[part].get_future().wait_for(std::chrono::seconds(10)); };
    error_code end;
    bool done = false;
    std::thread writer([&] {
        asio::write(peer, asio::buffer(std::string("ping")));
        whenHeard(0);
        asio::write(peer, asio::buffer(std::string("pong")));
        whenHeard(1);
        for (std::size_t at = 0; at < bulk.size(); at += 2048) // small writes, as a server of small records makes
            asio::write(peer, asio::buffer(bulk.data() + at, std::min<std::size_t>(2048, bulk.size() - at)));
        whenHeard(2);
        peer.shutdown(tcp::socket::shutdown_send);
    });
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            std::vector<char> buffer(64 * 1024);
            const std::vector<std::size_t> wanted{4, 4, bulk.size()};
            for (auto want : wanted) {
                std::string answer;
                while (answer.size() < want) {
                    auto waited = co_await stream->waitReadable();
                    EXPECT_FALSE(waited);
                    auto [ec, n] = co_await stream->readSome(asio::buffer(buffer));
                    if (ec)
                        co_return;
                    answer.append(buffer.data(), n);
                }
                answers.push_back(answer);
                heard[answers.size() - 1].set_value();
            }
            auto [endError, none] = co_await stream->readSome(asio::buffer(buffer));
            end = endError;
            done = true;
        },
        asio::detached);
    io.run_for(std::chrono::seconds(10));
    writer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answers, (std::vector<std::string>{"ping", "pong", bulk}));
    EXPECT_EQ(end, asio::error::eof);
}

// A close while a batch is awaited ends the wait at once.
TEST(TcpStream, CloseEndsAWaitForABatch)
{
    asio::io_context io;
    auto [peer, accepted] = connectedPair(io);
    auto stream = std::make_shared<TcpStream>(std::move(accepted));
    stream->readInBatches();
    error_code waited;
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            waited = co_await stream->waitReadable();
            done = true;
        },
        asio::detached);
    asio::steady_timer closer(io, std::chrono::milliseconds(20));
    closer.async_wait([&](error_code) { stream->close(); });
    io.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(done);
    EXPECT_TRUE(waited);
}

TEST(TlsStream, VerifiesCertificatesUnlessTold)
{
    FixtureThread fixtures;
    TcpEchoServer echo(fixtures.io());
    auto trusted = TestCertificate::generate();
    auto untrusted = TestCertificate::generate();
    TlsFront trustedFront(fixtures.io(), echo.port(), trusted);
    TlsFront untrustedFront(fixtures.io(), echo.port(), untrusted);
    TempDir directory;
    ASSERT_TRUE(addTrustAnchors(directory.write("ca.pem", trusted.certificatePem).string()));

    EXPECT_EQ(tlsPing(trustedFront.port(), {"localhost", true, {"http/1.1"}}), "ping");
    EXPECT_EQ(tlsPing(trustedFront.port(), {"127.0.0.1", true, {}}), "ping");
    EXPECT_EQ(tlsPing(trustedFront.port(), {"wrong.example", true, {}}), "tls-failed");
    EXPECT_EQ(tlsPing(untrustedFront.port(), {"localhost", true, {}}), "tls-failed");
    EXPECT_EQ(tlsPing(untrustedFront.port(), {"localhost", false, {}}), "ping");
}

TEST(PrefixedStream, HandsOutThePrefixFirst)
{
    asio::io_context io;
    auto [client, server] = connectedPair(io);
    asio::write(client, asio::buffer(std::string("tail")));
    std::string result;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            auto stream = PrefixedStream::wrap(std::make_shared<TcpStream>(std::move(server)), {'h', 'e', 'a', 'd'});
            EXPECT_EQ(stream->plainSocket(), nullptr);
            EXPECT_FALSE(co_await stream->waitReadable());
            char buffer[8];
            co_await readExactly(*stream, asio::buffer(buffer));
            result.assign(buffer, 8);
        },
        asio::detached);
    io.run();
    EXPECT_EQ(result, "headtail");
    EXPECT_NE(PrefixedStream::wrap(std::make_shared<TcpStream>(tcp::socket(io)), {})->plainSocket(), nullptr);
}

// A framed stream's items seldom end where a read ends: the read that completes an unfinished item is offered all the
// room of the buffer, not just what lies behind the item, so that a fast stream keeps arriving in large reads.
TEST(ReceiveBuffer, OffersItsWholeRoomToTheReadAfterAPartialItem)
{
    asio::io_context io;
    std::vector<std::size_t> reads{80, 1000};
    auto stream = std::make_shared<ScriptedStream>(io.get_executor(), [&, next = std::size_t{0}](std::size_t) mutable {
        return next < reads.size() ? reads[next++] : 0;
    });
    std::vector<std::uint8_t> items;
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            ReceiveBuffer buffer(100);
            EXPECT_FALSE(co_await buffer.fill(*stream, 10));
            items.assign(buffer.data(), buffer.data() + 50); // items up to byte 50, then one of 40 bytes
            buffer.consume(50);
            EXPECT_FALSE(co_await buffer.fill(*stream, 40));
            EXPECT_EQ(buffer.size(), 100u);
            items.insert(items.end(), buffer.data(), buffer.data() + buffer.size());
        },
        asio::detached);
    io.run();
    EXPECT_EQ(stream->offered, (std::vector<std::size_t>{100, 70}));
    std::vector<std::uint8_t> expected(150);
    std::iota(expected.begin(), expected.end(), std::uint8_t{0});
    EXPECT_EQ(items, expected);
}

TEST(AsyncMutex, ServesWaitersInOrder)
{
    asio::io_context io;
    AsyncMutex mutex;
    std::string order;
    auto worker = [&](char name, int steps) -> awaitable<void> {
        auto guard = co_await mutex.lock();
        for (int i = 0; i < steps; ++i) {
            order += name;
            co_await asio::post(io, use_awaitable);
        }
    };
    asio::co_spawn(io, worker('a', 3), asio::detached);
    asio::co_spawn(io, worker('b', 2), asio::detached);
    asio::co_spawn(io, worker('c', 1), asio::detached);
    io.run();
    EXPECT_EQ(order, "aaabbc");
}
