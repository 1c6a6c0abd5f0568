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

#include <numeric>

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

} // namespace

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
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    auto server = acceptor.accept();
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
