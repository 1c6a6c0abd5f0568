// Both ends of the protocol benchmarks (bench/protocols.sh), on 127.0.0.1 only.
//
//   tamsk_bench_protocols proxy <port> <profile.json>        the data plane with the profile's proxies and rules on
//                                                           the mixed port <port>, until SIGTERM or SIGINT
//   tamsk_bench_protocols throughput <up|down> <socks-port> <seconds>
//                                                           one stream through a SOCKS5 port to an in-process
//                                                           sink (up) or source (down) -> "MBps <n>"

#include "config/config_builder.h"
#include "measuring_window.h"
#include "net/engine.h"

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

int runProxy(std::uint16_t port, const std::string &profilePath)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::ifstream file(profilePath);
    std::stringstream text;
    text << file.rdbuf();
    auto built = tamsk::config::buildCoreConfig(tamsk::Json::parse(text.str()), tamsk::config::BuildOptions{});
    if (!built.config) {
        std::fprintf(stderr, "profile: %s\n", built.faultText().c_str());
        return 1;
    }
    tamsk::net::Engine engine({}, 0);
    auto configuration = tamsk::net::EngineConfiguration::from(built.config);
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

// SOCKS5 CONNECT to 127.0.0.1:targetPort, step by step (some servers read the greeting and the request apart).
tcp::socket openThroughSocks(asio::io_context &io, std::uint16_t socksPort, std::uint16_t targetPort)
{
    tcp::socket socket(io);
    socket.connect(loopback(socksPort));
    socket.set_option(tcp::no_delay(true));
    std::uint8_t greeting[] = {5, 1, 0};
    asio::write(socket, asio::buffer(greeting));
    std::uint8_t choice[2];
    asio::read(socket, asio::buffer(choice));
    std::uint8_t request[] = {
        5, 1, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(targetPort >> 8), static_cast<std::uint8_t>(targetPort)};
    asio::write(socket, asio::buffer(request));
    std::uint8_t reply[10];
    asio::read(socket, asio::buffer(reply));
    if (choice[1] != 0 || reply[1] != 0)
        throw std::runtime_error("SOCKS5 refused");
    return socket;
}

// Moves bytes for `seconds` after a short warm-up and returns the megabytes per second the receiver saw.
double measure(bool upload, std::uint16_t socksPort, double seconds)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, loopback(0));
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::vector<char> chunk(64 * 1024, 'x');

    // Sends until told to stop, or counts what arrives until the peer closes.
    auto pump = [&](tcp::socket &socket, bool sending) {
        boost::system::error_code ec;
        if (sending) {
            while (!stop && !ec)
                asio::write(socket, asio::buffer(chunk), ec);
        } else {
            std::vector<char> buffer(256 * 1024);
            while (!ec) {
                auto n = socket.read_some(asio::buffer(buffer), ec);
                received += n;
            }
        }
    };
    std::thread server([&] {
        tcp::socket socket(io);
        acceptor.accept(socket);
        socket.set_option(tcp::no_delay(true));
        if (!upload) {
            // The client speaks first, as clients of most protocols do: some proxy clients wait for the first
            // bytes before they open their session.
            char go;
            asio::read(socket, asio::buffer(&go, 1));
        }
        pump(socket, !upload);
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    auto client = openThroughSocks(io, socksPort, acceptor.local_endpoint().port());
    if (!upload)
        asio::write(client, asio::buffer("g", 1));
    std::thread clientThread([&] { pump(client, upload); });

    auto rate = bytesPerSecond(received, std::chrono::milliseconds(500), seconds);
    stop = true;
    boost::system::error_code ignored;
    client.shutdown(tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    clientThread.join();
    server.join();
    return rate / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "proxy" && argc == 4)
            return runProxy(static_cast<std::uint16_t>(std::stoul(argv[2])), argv[3]);
        if (command == "throughput" && argc == 5) {
            const std::string direction = argv[2];
            if (direction != "up" && direction != "down")
                throw std::runtime_error("direction must be up or down");
            std::printf("MBps %.1f\n", measure(direction == "up", static_cast<std::uint16_t>(std::stoul(argv[3])),
                                               std::stod(argv[4])));
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s proxy <port> <profile.json> | throughput <up|down> <socks-port> <seconds>\n",
                 argv[0]);
    return 2;
}
