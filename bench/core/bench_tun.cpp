// The pieces of the TUN benchmark (bench/tun.sh runs them in network namespaces it makes):
//
//   tamsk_bench_tun core <device>                      a data plane with TUN and auto-route, every connection
//                                                      DIRECT; prints "ready" and whether IPv4 segments beyond
//                                                      64 KiB go into the device, runs until SIGTERM or SIGINT
//   tamsk_bench_tun sink <port>                        accepts connections and discards what they send, except
//                                                      that one opening with "d" is sent data until it closes
//   tamsk_bench_tun stream <address> <port> <seconds> [up|down] [marked]
//                                                      one TCP stream to (up, the default) or from the sink
//                                                      -> "MBps <n>"; "marked" gives the socket the core's mark,
//                                                      so it passes the device by
//   tamsk_bench_tun hold <address> <port> <count>      opens <count> connections, sends a byte on each, prints
//                                                      "held" and keeps them until standard input closes
//   tamsk_bench_tun connect <address> <port> <count>   opens <count> connections one after another, each sending
//                                                      a byte and closing -> "per-second <n>" (through the device a
//                                                      connection completes once the core's outbound has)

#include "direct_configuration.h"
#include "net/engine.h"
#include "net/tun/netlink.h"
#include "net/tun/tun_routes.h"

#include <boost/asio.hpp>

#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

int runCore(const std::string &device)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tamsk::net::Engine engine;
    auto configuration = directConfiguration();
    configuration.settings.logLevel = tamsk::config::LogLevel::Silent;
    configuration.settings.tun.enable = true;
    configuration.settings.tun.device = device;
    configuration.settings.tun.autoRoute = true;
    if (auto applied = engine.apply(configuration); !applied) {
        std::fprintf(stderr, "configuration: %s\n", applied.fault().c_str());
        return 1;
    }
    if (auto started = engine.startListener(); !started) {
        std::fprintf(stderr, "tun: %s\n", started.fault().c_str());
        return 1;
    }
    // The download's figure depends on it: the core writes larger IPv4 segments where the kernel reads them.
    const bool large = tamsk::net::netlink::reportsIpv4SegmentLimit(static_cast<int>(::if_nametoindex(device.c_str())));
    std::printf("ready; IPv4 segments beyond 64 KiB into the device: %s\n", large ? "yes" : "no");
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

int runSink(std::uint16_t port)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::any(), port));
    for (;;) {
        auto socket = std::make_shared<tcp::socket>(acceptor.accept());
        std::thread([socket] {
            std::vector<char> buffer(256 * 1024, 'x');
            boost::system::error_code ec;
            const auto first = socket->read_some(asio::buffer(buffer), ec);
            if (first > 0 && buffer[0] == 'd') {
                std::fill_n(buffer.begin(), first, 'x');
                while (!ec)
                    asio::write(*socket, asio::buffer(buffer), ec);
                return;
            }
            while (!ec)
                socket->read_some(asio::buffer(buffer), ec);
        }).detach();
    }
}

tcp::socket connectTo(asio::io_context &io, const std::string &address, std::uint16_t port, bool marked)
{
    tcp::socket socket(io);
    socket.open(tcp::v4());
    if (marked) {
        const std::uint32_t mark = tamsk::net::tunSocketMark;
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_MARK, &mark, sizeof mark);
    }
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port));
    return socket;
}

int runStream(const std::string &address, std::uint16_t port, double seconds, bool download, bool marked)
{
    asio::io_context io;
    auto socket = connectTo(io, address, port, marked);
    std::vector<char> buffer(256 * 1024, 'x');
    if (download)
        asio::write(socket, asio::buffer("d", 1));
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::size_t moved = 0;
    while (std::chrono::steady_clock::now() < end)
        moved += download ? socket.read_some(asio::buffer(buffer)) : asio::write(socket, asio::buffer(buffer));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("MBps %.1f\n", static_cast<double>(moved) / elapsed / 1e6);
    return 0;
}

int runHold(const std::string &address, std::uint16_t port, int count)
{
    asio::io_context io;
    std::vector<tcp::socket> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(connectTo(io, address, port, false));
        asio::write(sockets.back(), asio::buffer("x", 1));
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

int runConnect(const std::string &address, std::uint16_t port, int count)
{
    asio::io_context io;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        auto socket = connectTo(io, address, port, false);
        asio::write(socket, asio::buffer("x", 1));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("per-second %.0f\n", count / elapsed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "core" && argc == 3)
            return runCore(argv[2]);
        if (command == "sink" && argc == 3)
            return runSink(static_cast<std::uint16_t>(std::stoul(argv[2])));
        if (command == "stream" && argc >= 5) {
            const std::vector<std::string> options(argv + 5, argv + argc);
            const auto has = [&options](const char *option) {
                return std::find(options.begin(), options.end(), option) != options.end();
            };
            return runStream(argv[2], static_cast<std::uint16_t>(std::stoul(argv[3])), std::stod(argv[4]), has("down"),
                             has("marked"));
        }
        if (command == "hold" && argc == 5)
            return runHold(argv[2], static_cast<std::uint16_t>(std::stoul(argv[3])), std::stoi(argv[4]));
        if (command == "connect" && argc == 5)
            return runConnect(argv[2], static_cast<std::uint16_t>(std::stoul(argv[3])), std::stoi(argv[4]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", command.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of bench_tun.cpp\n");
    return 2;
}
