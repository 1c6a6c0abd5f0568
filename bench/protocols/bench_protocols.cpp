// Both ends of the protocol benchmarks (bench/protocols.sh). Every port is on 127.0.0.1 but the in-process sink or
// source, which listens on <target-address> (default 127.0.0.1; the machine's own veth address when the server
// runs behind a veth pair, so that the server reaches it).
//
//   tamsk_bench_protocols proxy <port> <profile.json>        the data plane with the profile's proxies and rules on
//                                                           the mixed port <port>, until SIGTERM or SIGINT
//   tamsk_bench_protocols throughput <up|down> <socks-port> <seconds> [target-address]
//                                                           one stream through a SOCKS5 port to an in-process
//                                                           sink (up) or source (down) -> "MBps <n>"
//   tamsk_bench_protocols drain <profile.json> <seconds> [target-address]
//                                                           a download from an in-process source through the
//                                                           profile's first proxy by a client that does no work on
//                                                           the bytes: after the handshake and the request it counts
//                                                           what arrives on the socket without opening it
//                                                           -> "MBps <n>" (ciphertext, about 1 % above the payload)

#include "config/config_builder.h"
#include "measuring_window.h"
#include "net/engine.h"
#include "net/io/tcp_stream.h"
#include "net/outbound/outbound_factory.h"

#include <boost/asio.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint loopback(std::uint16_t port)
{
    return {asio::ip::address_v4::loopback(), port};
}

std::shared_ptr<const tamsk::config::CoreConfig> loadProfile(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    auto built = tamsk::config::buildCoreConfig(tamsk::Json::parse(text.str()), tamsk::config::BuildOptions{});
    if (!built.config)
        throw std::runtime_error("profile: " + built.faultText());
    return built.config;
}

int runProxy(std::uint16_t port, const std::string &profilePath)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tamsk::net::Engine engine({}, 0);
    auto configuration = tamsk::net::EngineConfiguration::from(loadProfile(profilePath));
    configuration.settings.ports.mixedPort = port;
    configuration.settings.logLevel = tamsk::config::LogLevel::Silent;
    if (auto applied = engine.apply(configuration); !applied) {
        std::fprintf(stderr, "configuration: %s\n", applied.fault().c_str());
        return 1;
    }
    if (auto started = engine.startListener(); !started) {
        std::fprintf(stderr, "listen: %s\n", started.fault().c_str());
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

// SOCKS5 CONNECT to an IPv4 target, step by step (some servers read the greeting and the request apart).
tcp::socket openThroughSocks(asio::io_context &io, std::uint16_t socksPort, const tcp::endpoint &target)
{
    tcp::socket socket(io);
    socket.connect(loopback(socksPort));
    socket.set_option(tcp::no_delay(true));
    std::uint8_t greeting[] = {5, 1, 0};
    asio::write(socket, asio::buffer(greeting));
    std::uint8_t choice[2];
    asio::read(socket, asio::buffer(choice));
    const auto address = target.address().to_v4().to_bytes();
    std::uint8_t request[] = {5,
                              1,
                              0,
                              1,
                              address[0],
                              address[1],
                              address[2],
                              address[3],
                              static_cast<std::uint8_t>(target.port() >> 8),
                              static_cast<std::uint8_t>(target.port())};
    asio::write(socket, asio::buffer(request));
    std::uint8_t reply[10];
    asio::read(socket, asio::buffer(reply));
    if (choice[1] != 0 || reply[1] != 0)
        throw std::runtime_error("SOCKS5 refused");
    return socket;
}

// Sends until told to stop, or counts what arrives until the peer closes.
void pump(tcp::socket &socket, bool sending, const std::atomic<bool> &stop, std::atomic<std::uint64_t> &received)
{
    boost::system::error_code ec;
    if (sending) {
        const std::vector<char> chunk(64 * 1024, 'x');
        while (!stop && !ec)
            asio::write(socket, asio::buffer(chunk), ec);
        return;
    }
    std::vector<char> buffer(256 * 1024);
    while (!ec)
        received += socket.read_some(asio::buffer(buffer), ec);
}

// The far end of a measured stream: a sink that counts what arrives (upload) or a source that sends
// until told to stop (download). A source waits for the client's first byte, as servers of most protocols are
// spoken to first: some proxy clients open their session only with the first bytes.
class Target
{
public:
    Target(asio::io_context &io, bool sink, const asio::ip::address_v4 &address) : acceptor_(io, {address, 0})
    {
        thread_ = std::thread([this, sink] {
            boost::system::error_code ec;
            auto socket = acceptor_.accept(ec);
            if (ec)
                return;
            socket.set_option(tcp::no_delay(true), ec);
            char go;
            if (!sink)
                asio::read(socket, asio::buffer(&go, 1), ec);
            if (!ec)
                pump(socket, !sink, stop, received);
        });
    }
    ~Target()
    {
        stop = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }

    tcp::endpoint endpoint() const
    {
        return acceptor_.local_endpoint();
    }

    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};

private:
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// Moves bytes for `seconds` after a short warm-up and returns the megabytes per second the receiver saw.
double measure(bool upload, std::uint16_t socksPort, double seconds, const asio::ip::address_v4 &targetAddress)
{
    asio::io_context io;
    Target target(io, upload, targetAddress);
    auto client = openThroughSocks(io, socksPort, target.endpoint());
    if (!upload)
        asio::write(client, asio::buffer("g", 1));
    std::atomic<std::uint64_t> downloaded{0};
    std::thread clientThread([&] { pump(client, upload, target.stop, downloaded); });

    auto rate = bytesPerSecond(upload ? target.received : downloaded, std::chrono::milliseconds(500), seconds);
    target.stop = true;
    boost::system::error_code ignored;
    client.shutdown(tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    clientThread.join();
    return rate / 1e6;
}

// The profile's first proxy reached by a client that does no work on the bytes: the core's own handshake and
// request, then nothing but reads of the socket.
double drain(const std::string &profilePath, double seconds, const asio::ip::address_v4 &targetAddress)
{
    using namespace tamsk::net;
    const auto config = loadProfile(profilePath);
    if (config->proxies.empty())
        throw std::runtime_error("the profile has no proxy");
    const auto &proxy = config->proxies.front();
    auto outbound = makeOutbound(proxy);

    asio::io_context io;
    Target target(io, false, targetAddress);
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address(proxy.server), proxy.port});
    socket.set_option(tcp::no_delay(true));
    auto toServer = std::make_shared<TcpStream>(std::move(socket));
    auto *raw = toServer->plainSocket();
    auto session = [&]() -> awaitable<StreamPtr> {
        DialContext context;
        const auto destination = Destination::fromAddress(targetAddress, target.endpoint().port());
        auto stream = co_await outbound->connectOver(toServer, destination, context);
        co_await writeAll(*stream, asio::buffer("g", 1));
        co_return stream;
    };
    auto opened = asio::co_spawn(io, session(), asio::use_future);
    io.run();
    auto stream = opened.get();

    // Every byte is read as soon as it arrives.
    boost::system::error_code ec;
    raw->non_blocking(false, ec);
    raw->set_option(asio::socket_base::receive_low_watermark(1), ec);
    std::atomic<std::uint64_t> received{0};
    std::thread reader([&] { pump(*raw, false, target.stop, received); });
    auto rate = bytesPerSecond(received, std::chrono::milliseconds(500), seconds);
    target.stop = true;
    raw->shutdown(tcp::socket::shutdown_both, ec);
    reader.join();
    stream->close();
    return rate / 1e6;
}

// The optional target address at argv[index], 127.0.0.1 when it is not given.
asio::ip::address_v4 targetAddress(int argc, char **argv, int index)
{
    return index < argc ? asio::ip::make_address_v4(argv[index]) : asio::ip::address_v4::loopback();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "proxy" && argc == 4)
            return runProxy(static_cast<std::uint16_t>(std::stoul(argv[2])), argv[3]);
        if (command == "throughput" && (argc == 5 || argc == 6)) {
            const std::string direction = argv[2];
            if (direction != "up" && direction != "down")
                throw std::runtime_error("direction must be up or down");
            std::printf("MBps %.1f\n", measure(direction == "up", static_cast<std::uint16_t>(std::stoul(argv[3])),
                                               std::stod(argv[4]), targetAddress(argc, argv, 5)));
            return 0;
        }
        if (command == "drain" && (argc == 4 || argc == 5)) {
            std::printf("MBps %.1f\n", drain(argv[2], std::stod(argv[3]), targetAddress(argc, argv, 4)));
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s proxy <port> <profile.json> | throughput <up|down> <socks-port> <seconds> "
                 "[target-address] | drain <profile.json> <seconds> [target-address]\n",
                 argv[0]);
    return 2;
}
