// A shadowsocks AEAD server for the ss benchmarks, built on the core's own stream. It must not be the slower end of
// what it measures, yet it opens every byte the client seals and writes it on: so each session opens the client's
// chunks on one thread and writes the plain bytes to the target on another (the target's answers go back on the
// first). It takes the client's salt and target address and connects the target, loopback only.
//   tamsk_bench_ss_server <port> <cipher> <password>
// Listens on 127.0.0.1 until killed.

#include "net/io/buffer_pool.h"
#include "net/io/tcp_stream.h"
#include "net/outbound/shadowsocks_stream.h"
#include "net/protocol/socks_address.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace tamsk::net;
using namespace asio::experimental::awaitable_operators;

// Opened payload on its way from the session's thread to the target writer's; an error ends the upload.
using Handoff = asio::experimental::concurrent_channel<void(error_code, PooledBuffer, std::size_t)>;

// The target address from the start of the client's first chunk.
awaitable<Destination> readTarget(Stream &stream)
{
    std::array<std::uint8_t, 2 + 255 + 2> address{};
    co_await readExactly(stream, asio::buffer(address.data(), 2));
    const auto size = socksAddressSize({address.data(), 2});
    if (size < 2)
        throw std::runtime_error("bad address type");
    co_await readExactly(stream, asio::buffer(address.data() + 2, size - 2));
    const auto parsed = parseSocksAddress({address.data(), size});
    if (parsed.status != SocksAddressParse::Status::complete || parsed.destination.isDomain() ||
        !parsed.destination.ip.is_loopback())
        throw std::runtime_error("the benchmark server connects loopback addresses only");
    co_return parsed.destination;
}

awaitable<void> openUpload(Stream &client, Handoff &handoff)
{
    for (;;) {
        auto buffer = PooledBuffer::acquire(PooledBuffer::streamingSize);
        auto [ec, n] = co_await client.readSome(asio::buffer(buffer.data(), buffer.size()));
        if (ec)
            buffer.release();
        auto [handoffError] = co_await handoff.async_send(ec, std::move(buffer), n, asTuple);
        if (ec || handoffError)
            co_return;
    }
}

awaitable<void> writeUpload(tcp::socket &target, Handoff &handoff)
{
    for (;;) {
        auto [ec, buffer, n] = co_await handoff.async_receive(asTuple);
        if (ec)
            break;
        auto [writeError, written] = co_await asio::async_write(target, asio::buffer(buffer.data(), n), asTuple);
        if (writeError) {
            handoff.close();
            break;
        }
    }
    error_code ignored;
    target.shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> download(tcp::socket &target, Stream &client)
{
    auto buffer = PooledBuffer::acquire(PooledBuffer::streamingSize);
    for (;;) {
        auto [ec, n] = co_await target.async_read_some(asio::buffer(buffer.data(), buffer.size()), asTuple);
        if (ec)
            break;
        auto [writeError, written] = co_await client.write(asio::buffer(buffer.data(), n));
        if (writeError)
            co_return;
    }
    client.shutdownWrite();
}

awaitable<void> serve(tcp::socket socket, AeadSuite suite, std::shared_ptr<const std::vector<std::uint8_t>> key)
{
    tuneTcpSocket(socket, 0);
    ShadowsocksStream client(std::make_shared<TcpStream>(std::move(socket)), suite, key);
    const auto target = co_await readTarget(client);
    tcp::socket remote(co_await asio::this_coro::executor);
    const tcp::endpoint endpoint(target.ip, target.port);
    co_await remote.async_connect(endpoint, use_awaitable);
    tuneTcpSocket(remote, 0);

    // The writer's own descriptor of the target connection: each thread drives one direction of it.
    asio::io_context writerContext;
    tcp::socket writerSide(writerContext, tcp::v4(), ::dup(remote.native_handle()));
    Handoff handoff(writerContext, 2);
    asio::co_spawn(writerContext, writeUpload(writerSide, handoff), asio::detached);
    std::thread writer([&writerContext] { writerContext.run(); });
    co_await (openUpload(client, handoff) && download(remote, client));
    writer.join();
}

} // namespace

int main(int argc, char **argv)
{
    const auto suite = argc == 4 ? AeadSuite::fromName(argv[2]) : std::nullopt;
    if (!suite) {
        std::fprintf(stderr, "usage: %s <port> <aes-128-gcm|aes-256-gcm|chacha20-ietf-poly1305> <password>\n", argv[0]);
        return 2;
    }
    auto key = std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey(argv[3], suite->keySize));
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(std::stoul(argv[1]))});
    for (;;) {
        tcp::socket accepted(io);
        acceptor.accept(accepted);
        std::thread([fd = accepted.release(), suite = *suite, key] {
            asio::io_context session;
            asio::co_spawn(session, serve(tcp::socket(session, tcp::v4(), fd), suite, key), asio::detached);
            session.run();
        }).detach();
    }
}
