// A shadowsocks AEAD server for the ss benchmarks, built on the core's own stream and relay, so that the peer of
// the core's ss outbound is not the slower end: it takes the client's salt and target address, connects the
// target (loopback only) and relays both ways, one thread per session.
//   tamsk_bench_ss_server <port> <cipher> <password>
// Listens on 127.0.0.1 until killed.

#include "net/io/tcp_stream.h"
#include "net/outbound/shadowsocks_stream.h"
#include "net/protocol/socks_address.h"
#include "net/relay/relay.h"

#include <array>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace tamsk::net;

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

awaitable<void> serve(tcp::socket socket, AeadSuite suite, std::shared_ptr<const std::vector<std::uint8_t>> key)
{
    tuneTcpSocket(socket, 0);
    auto client = std::make_shared<ShadowsocksStream>(std::make_shared<TcpStream>(std::move(socket)), suite, key);
    const auto target = co_await readTarget(*client);
    tcp::socket remote(co_await asio::this_coro::executor);
    const tcp::endpoint endpoint(target.ip, target.port);
    co_await remote.async_connect(endpoint, use_awaitable);
    tuneTcpSocket(remote, 0);
    auto meter = std::make_shared<TrafficMeter>();
    startRelay(client, std::make_shared<TcpStream>(std::move(remote)), *meter, RelayOptions{}, meter);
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
