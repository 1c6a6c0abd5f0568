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
#include <openssl/pem.h>
#include <openssl/ssl.h>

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

// A TLS server for one connection that decides which of its records leave in one write: after the handshake it sends
// `answer` and its close_notify in a single write, and then keeps the connection until the client's close_notify comes,
// as servers do that close only once they have the client's end. OpenSSL runs on memory buffers, on a thread of its
// own with a blocking socket.
class EndingTlsServer
{
public:
    EndingTlsServer(const TestCertificate &certificate, std::string answer)
        : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        clientEnded_ = std::async(std::launch::async, [this, certificate, answer = std::move(answer)] {
            auto socket = acceptor_.accept();
            return serve(socket, certificate, answer);
        });
    }
    std::uint16_t port() const
    {
        return acceptor_.local_endpoint().port();
    }
    // Whether the client's close_notify came; waits until the connection has ended.
    bool clientEndedTls()
    {
        return clientEnded_.get();
    }

private:
    static bool serve(tcp::socket &socket, const TestCertificate &certificate, const std::string &answer)
    {
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        BIO *pem =
            BIO_new_mem_buf(certificate.certificatePem.data(), static_cast<int>(certificate.certificatePem.size()));
        X509 *x509 = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
        BIO_free(pem);
        pem = BIO_new_mem_buf(certificate.keyPem.data(), static_cast<int>(certificate.keyPem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr);
        BIO_free(pem);
        SSL_CTX_use_certificate(context.get(), x509);
        SSL_CTX_use_PrivateKey(context.get(), key);
        X509_free(x509);
        EVP_PKEY_free(key);
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl.get(), in, out);
        SSL_set_accept_state(ssl.get());
        const auto send = [&] {
            char *data = nullptr;
            const auto size = BIO_get_mem_data(out, &data);
            error_code ec;
            asio::write(socket, asio::buffer(data, static_cast<std::size_t>(size)), ec);
            (void)BIO_reset(out);
            return !ec;
        };
        const auto receive = [&] {
            char buffer[16 * 1024];
            error_code ec;
            const auto n = socket.read_some(asio::buffer(buffer), ec);
            return !ec && BIO_write(in, buffer, static_cast<int>(n)) == static_cast<int>(n);
        };
        for (int result; (result = SSL_do_handshake(ssl.get())) != 1;)
            if (!send() || SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ || !receive())
                return false;
        if (!send() || SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())) <= 0)
            return false;
        SSL_shutdown(ssl.get());
        if (!send())
            return false;
        for (;;) {
            char byte;
            const int result = SSL_read(ssl.get(), &byte, 1);
            if (result <= 0 && SSL_get_error(ssl.get(), result) == SSL_ERROR_ZERO_RETURN)
                return true;
            if (result > 0 || SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ || !receive())
                return false;
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::future<bool> clientEnded_;
};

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

// A server's close_notify that arrives in one read with its last records, which a read hands out first: a wait for
// readability that follows (as the relay's does, without a buffer) completes at once, the next read reports the end,
// and the stream answers with its own close_notify, which the server waits for before it closes.
TEST(TlsStream, AServersEndReadWithItsLastRecordsEndsTheStream)
{
    const auto certificate = TestCertificate::generate();
    for (const std::size_t size : {5, 300000}) {
        SCOPED_TRACE(size);
        const std::string answer(size, 'a');
        EndingTlsServer server(certificate, answer);
        std::string received;
        error_code end;
        bool ended = false;
        {
            asio::io_context io;
            asio::co_spawn(
                io,
                [&]() -> awaitable<void> {
                    tcp::socket socket(io);
                    co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), server.port()),
                                                  use_awaitable);
                    StreamPtr plain = std::make_shared<TcpStream>(std::move(socket));
                    const TlsClientOptions options{"localhost", false, {}};
                    auto tls = co_await TlsStream::connect(plain, options);
                    std::vector<char> buffer(64 * 1024);
                    for (;;) {
                        if ((end = co_await tls->waitReadable()))
                            break;
                        auto [ec, n] = co_await tls->readSome(asio::buffer(buffer));
                        received.append(buffer.data(), n);
                        if ((end = ec))
                            break;
                    }
                    ended = true;
                },
                asio::detached);
            // Without the end the stream would wait for good: the server sends nothing more.
            io.run_for(std::chrono::seconds(10));
        } // closes the client's connection, whatever became of it
        EXPECT_TRUE(ended);
        EXPECT_EQ(end, asio::error::eof);
        EXPECT_TRUE(received == answer) << received.size() << " bytes";
        EXPECT_TRUE(server.clientEndedTls());
    }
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
