// The measuring side of the data-plane benchmarks. Every server it talks to runs inside it, on 127.0.0.1, unless
// a remote server (`serve`, in another network namespace) is named.
//
//   tamsk_bench_client throughput <via> <proxy-port> <streams> <seconds> [<host>:<port>]  -> "MBps <n>"
//   tamsk_bench_client download <via> <proxy-port> <streams> <seconds> [<host>:<port>]    -> "MBps <n>" (server sends)
//   tamsk_bench_client cps <via> <proxy-port> <workers> <seconds>     -> "cps <n> connections <n> slowest_ms <ms>
//                                         p50_ms <ms> p99_ms <ms> p999_ms <ms>" (of the connects and handshakes)
//   tamsk_bench_client hold <via> <proxy-port> <connections> <proxy-pid>
//                                         -> "rss_idle_kib <a> rss_held_kib <b> per_connection_kib <c>"
//   tamsk_bench_client release <via> <proxy-port> <connections> <proxy-pid> <settle-seconds>
//                                         -> "rss_fresh_kib <a> rss_idle_kib <b> rss_held_kib <c> rss_after_kib <d>
//                                         after_to_idle <d/b>" (idle: after a first burst of traffic; after: the
//                                         settle time after the last tunnel closed)
//   tamsk_bench_client serve <port>       -> the remote server of throughput and download, on every address
//   tamsk_bench_client freeport           -> a free loopback port
//   tamsk_bench_client waitport <port>    -> waits until it accepts (10 s)
//   tamsk_bench_client smoke              -> every measurement briefly, in-process
// <via> is direct (no proxy), http (HTTP CONNECT) or socks5. With a remote server, upload is counted as written
// by the clients (the sink is out of reach), download as read.

#include "direct_configuration.h"
#include "measuring_window.h"
#include "net/engine.h"

#include <boost/asio.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

enum class Via
{
    direct,
    http,
    socks5
};

Via parseVia(const std::string &text)
{
    if (text == "direct")
        return Via::direct;
    if (text == "http")
        return Via::http;
    if (text == "socks5")
        return Via::socks5;
    throw std::runtime_error("via must be direct, http or socks5");
}

tcp::endpoint loopback(std::uint16_t port)
{
    return {asio::ip::address_v4::loopback(), port};
}

// A server (on a free loopback port unless told where) that runs `serve` on a thread per accepted connection.
class ThreadServer
{
public:
    template <typename Serve>
    explicit ThreadServer(Serve serve, tcp::endpoint at = loopback(0)) : acceptor_(io_, at)
    {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, serve] {
            for (;;) {
                boost::system::error_code ec;
                tcp::socket socket(io_);
                acceptor_.accept(socket, ec);
                if (ec || stopping_)
                    return;
                std::lock_guard lock(mutex_);
                joinEnded();
                auto ended = std::make_shared<std::atomic<bool>>(false);
                workers_.push_back({std::thread([serve, ended, socket = std::move(socket)]() mutable {
                                        serve(socket);
                                        *ended = true;
                                    }),
                                    ended});
            }
        });
    }
    ~ThreadServer()
    {
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket wake(io_);
        wake.connect(loopback(port_), ec);
        thread_.join();
        acceptor_.close(ec);
        std::lock_guard lock(mutex_);
        for (auto &worker : workers_)
            worker.thread.join();
    }
    std::uint16_t port() const
    {
        return port_;
    }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // A connection rate test accepts tens of thousands of short connections: an ended thread is joined as the next
    // one starts, or the process runs out of threads.
    void joinEnded()
    {
        std::erase_if(workers_, [](Worker &worker) {
            if (!*worker.ended)
                return false;
            worker.thread.join();
            return true;
        });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Worker> workers_;
};

// Connects to the target (IPv4) through the proxy (or straight); throws when the proxy refuses.
tcp::socket open(asio::io_context &io, Via via, std::uint16_t proxyPort, const tcp::endpoint &target)
{
    const auto targetPort = target.port();
    const auto address = target.address().to_v4().to_bytes();
    tcp::socket socket(io);
    socket.connect(via == Via::direct ? target : loopback(proxyPort));
    socket.set_option(tcp::no_delay(true));
    if (via == Via::socks5) {
        // Step by step: some servers read the greeting and the request separately.
        std::uint8_t greeting[] = {5, 1, 0};
        asio::write(socket, asio::buffer(greeting));
        std::uint8_t choice[2];
        asio::read(socket, asio::buffer(choice));
        std::uint8_t request[] = {5,
                                  1,
                                  0,
                                  1,
                                  address[0],
                                  address[1],
                                  address[2],
                                  address[3],
                                  static_cast<std::uint8_t>(targetPort >> 8),
                                  static_cast<std::uint8_t>(targetPort & 0xff)};
        asio::write(socket, asio::buffer(request));
        std::uint8_t reply[10];
        asio::read(socket, asio::buffer(reply));
        if (choice[1] != 0 || reply[1] != 0)
            throw std::runtime_error("SOCKS5 refused");
    } else if (via == Via::http) {
        const auto host = target.address().to_string() + ":" + std::to_string(targetPort);
        auto request = "CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        asio::streambuf head;
        asio::read_until(socket, head, "\r\n\r\n");
        std::string text(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
        if (text.size() < 12 || text.compare(9, 3, "200") != 0)
            throw std::runtime_error("CONNECT refused: " + text.substr(0, 40));
        if (text.size() != text.find("\r\n\r\n") + 4)
            throw std::runtime_error("unexpected bytes after the CONNECT answer");
    }
    return socket;
}

// Once `streams` streams are ready and warmed up: the bytes per second `received` grows by in `seconds`. Then
// stops and joins the streams' threads.
double measureRate(const std::atomic<std::uint64_t> &received, const std::atomic<int> &ready, int streams,
                   double seconds, std::atomic<bool> &stop, std::vector<std::thread> &threads)
{
    while (ready < streams)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto rate = bytesPerSecond(received, std::chrono::milliseconds(300), seconds);
    stop = true;
    for (auto &thread : threads)
        thread.join();
    return rate;
}

// The two ends the throughput measurements talk to, in this process or in a remote `serve`.
void sinkConnection(tcp::socket &socket, std::atomic<std::uint64_t> &received)
{
    std::vector<char> buffer(512 * 1024);
    boost::system::error_code ec;
    for (;;) {
        auto n = socket.read_some(asio::buffer(buffer), ec);
        if (ec)
            return;
        received += n;
    }
}

// Sends once the client has its proxy's answer (the client's first byte), so that no data comes with the answer.
void sourceConnection(tcp::socket &socket, const std::atomic<bool> &stop)
{
    const std::vector<char> chunk(256 * 1024, 'b');
    char go;
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(&go, 1), ec);
    while (!stop && !ec)
        asio::write(socket, asio::buffer(chunk), ec);
}

// The remote end: a client whose first byte is 'g' downloads, any other uploads. Runs until killed.
void serve(std::uint16_t port)
{
    std::atomic<std::uint64_t> received{0};
    const std::atomic<bool> never{false};
    ThreadServer server(
        [&](tcp::socket &socket) {
            char first;
            boost::system::error_code ec;
            if (socket.receive(asio::buffer(&first, 1), tcp::socket::message_peek, ec) != 1 || ec)
                return;
            if (first == 'g')
                sourceConnection(socket, never);
            else
                sinkConnection(socket, received);
        },
        tcp::endpoint(asio::ip::address_v4::any(), port));
    std::printf("serving %u\n", port);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Bytes per second arriving at a sink (in this process, else as written towards `remote`), with `streams` clients
// writing for `seconds`.
double throughput(Via via, std::uint16_t proxyPort, int streams, double seconds, std::optional<tcp::endpoint> remote)
{
    std::atomic<std::uint64_t> received{0};
    std::optional<ThreadServer> sink;
    if (!remote)
        sink.emplace([&received](tcp::socket &socket) { sinkConnection(socket, received); });
    const auto target = remote ? *remote : loopback(sink->port());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    std::atomic<int> ready{0};
    for (int i = 0; i < streams; ++i)
        writers.emplace_back([&] {
            asio::io_context io;
            auto socket = open(io, via, proxyPort, target);
            std::vector<char> chunk(256 * 1024, 'b');
            ++ready;
            boost::system::error_code ec;
            while (!stop) {
                const auto written = asio::write(socket, asio::buffer(chunk), ec);
                if (remote)
                    received += written;
            }
            socket.shutdown(tcp::socket::shutdown_send, ec);
        });
    return measureRate(received, ready, streams, seconds, stop, writers);
}

// Bytes per second arriving at `streams` clients, with the server (in this process, else `remote`) writing to each
// for `seconds`.
double downloadThroughput(Via via, std::uint16_t proxyPort, int streams, double seconds,
                          std::optional<tcp::endpoint> remote)
{
    std::atomic<bool> stop{false};
    std::optional<ThreadServer> source;
    if (!remote)
        source.emplace([&stop](tcp::socket &socket) { sourceConnection(socket, stop); });
    const auto target = remote ? *remote : loopback(source->port());
    std::atomic<std::uint64_t> received{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < streams; ++i)
        readers.emplace_back([&] {
            asio::io_context io;
            auto socket = open(io, via, proxyPort, target);
            std::vector<char> buffer(512 * 1024);
            ++ready;
            boost::system::error_code ec;
            asio::write(socket, asio::buffer("g", 1), ec);
            while (!stop && !ec)
                received += socket.read_some(asio::buffer(buffer), ec);
        });
    return measureRate(received, ready, streams, seconds, stop, readers);
}

// "<IPv4 address>:<port>", the sixth argument of throughput and download, when given.
std::optional<tcp::endpoint> remoteArgument(int argc, char **argv)
{
    if (argc < 7)
        return std::nullopt;
    const std::string text = argv[6];
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("the remote server is <IPv4 address>:<port>");
    return tcp::endpoint(asio::ip::make_address_v4(text.substr(0, colon)),
                         static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1))));
}

struct ConnectionRate
{
    double perSecond = 0;
    std::uint64_t count = 0;
    // Of the connects and handshakes: the slowest and the quantiles.
    double slowestMs = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double p999Ms = 0;
};

// The set-up time below which `fraction` of the sorted `setUpsNs` lie, in milliseconds.
double quantileMs(const std::vector<std::int64_t> &setUpsNs, double fraction)
{
    if (setUpsNs.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(setUpsNs.size() - 1));
    return static_cast<double>(setUpsNs[at]) / 1e6;
}

// Complete exchanges per second: connect (through the proxy), one byte there and back, close.
ConnectionRate connectionsPerSecond(Via via, std::uint16_t proxyPort, int workers, double seconds)
{
    ThreadServer echo([](tcp::socket &socket) {
        char byte;
        boost::system::error_code ec;
        while (socket.read_some(asio::buffer(&byte, 1), ec) == 1 && !ec)
            asio::write(socket, asio::buffer(&byte, 1), ec);
    });
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<std::int64_t>> setUpsNs(static_cast<std::size_t>(workers));
    std::vector<std::thread> threads;
    for (auto &mine : setUpsNs)
        threads.emplace_back([&] {
            asio::io_context io;
            mine.reserve(1 << 16);
            while (!stop) {
                try {
                    const auto began = Clock::now();
                    auto socket = open(io, via, proxyPort, loopback(echo.port()));
                    mine.push_back(std::chrono::nanoseconds(Clock::now() - began).count());
                    char byte = 'c';
                    asio::write(socket, asio::buffer(&byte, 1));
                    asio::read(socket, asio::buffer(&byte, 1));
                    ++done;
                } catch (const std::exception &) {
                }
            }
        });
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto count = done.load();
    auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto &thread : threads)
        thread.join();
    std::vector<std::int64_t> all;
    for (const auto &mine : setUpsNs)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    return {static_cast<double>(count) / elapsed,
            count,
            quantileMs(all, 1.0),
            quantileMs(all, 0.5),
            quantileMs(all, 0.99),
            quantileMs(all, 0.999)};
}

std::size_t residentKib(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

// `count` tunnels through the proxy to one loopback server, each having moved one byte each way, so that both
// directions have been through a read; closing both ends of each ends them.
struct HeldTunnels
{
    asio::io_context io;
    std::vector<tcp::socket> clients;
    std::vector<tcp::socket> accepted;

    HeldTunnels(Via via, std::uint16_t proxyPort, int count)
    {
        tcp::acceptor acceptor(io, loopback(0));
        std::thread acceptThread([&] {
            for (int i = 0; i < count; ++i)
                accepted.push_back(acceptor.accept());
        });
        for (int i = 0; i < count; ++i)
            clients.push_back(open(io, via, proxyPort, acceptor.local_endpoint()));
        // A proxy may dial in any order (or only once bytes come), so no accepted socket is paired with a client
        // by position.
        char byte = 'h';
        for (auto &client : clients)
            asio::write(client, asio::buffer(&byte, 1));
        acceptThread.join();
        for (auto &socket : accepted) {
            asio::read(socket, asio::buffer(&byte, 1));
            asio::write(socket, asio::buffer(&byte, 1));
        }
        for (auto &client : clients)
            asio::read(client, asio::buffer(&byte, 1));
    }
};

// Resident memory of the proxy idle and with `count` idle connections open through it.
void hold(Via via, std::uint16_t proxyPort, int count, long pid)
{
    auto idle = residentKib(pid);
    HeldTunnels tunnels(via, proxyPort, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto held = residentKib(pid);
    std::printf("rss_idle_kib %zu rss_held_kib %zu per_connection_kib %.2f\n", idle, held,
                (static_cast<double>(held) - static_cast<double>(idle)) / count);
}

// Resident memory of the proxy fresh, idle after a first burst of traffic (streams both ways and short
// connections), with `count` tunnels open, and `settleSeconds` after the last of them closed.
void release(Via via, std::uint16_t proxyPort, int count, long pid, double settleSeconds)
{
    auto fresh = residentKib(pid);
    throughput(via, proxyPort, 4, 1, std::nullopt);
    downloadThroughput(via, proxyPort, 4, 1, std::nullopt);
    connectionsPerSecond(via, proxyPort, 4, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    auto idle = residentKib(pid);
    std::size_t held = 0;
    {
        HeldTunnels tunnels(via, proxyPort, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        held = residentKib(pid);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    auto after = residentKib(pid);
    std::printf("rss_fresh_kib %zu rss_idle_kib %zu rss_held_kib %zu rss_after_kib %zu after_to_idle %.2f\n", fresh,
                idle, held, after, static_cast<double>(after) / static_cast<double>(idle));
}

int smoke()
{
    tamsk::net::Engine engine({}, 2);
    auto configuration = directConfiguration();
    asio::io_context io;
    configuration.settings.ports.mixedPort = tcp::acceptor(io, loopback(0)).local_endpoint().port();
    if (!engine.apply(configuration) || !engine.startListener())
        return 1;
    auto port = engine.mixedPort();
    for (auto via : {Via::direct, Via::http, Via::socks5}) {
        std::printf("throughput %.0f MBps\n", throughput(via, port, 2, 0.2, std::nullopt) / 1e6);
        std::printf("download %.0f MBps\n", downloadThroughput(via, port, 2, 0.2, std::nullopt) / 1e6);
        std::printf("cps %.0f\n", connectionsPerSecond(via, port, 2, 0.2).perSecond);
    }
    hold(Via::socks5, port, 50, static_cast<long>(::getpid()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if ((command == "throughput" || command == "download") && (argc == 6 || argc == 7)) {
            const auto measure = command == "throughput" ? throughput : downloadThroughput;
            std::printf("MBps %.1f\n", measure(parseVia(argv[2]), static_cast<std::uint16_t>(std::stoul(argv[3])),
                                               std::stoi(argv[4]), std::stod(argv[5]), remoteArgument(argc, argv)) /
                                           1e6);
            return 0;
        }
        if (command == "serve" && argc == 3) {
            serve(static_cast<std::uint16_t>(std::stoul(argv[2])));
            return 0;
        }
        if (command == "cps" && argc == 6) {
            const auto rate = connectionsPerSecond(parseVia(argv[2]), static_cast<std::uint16_t>(std::stoul(argv[3])),
                                                   std::stoi(argv[4]), std::stod(argv[5]));
            std::printf("cps %.0f connections %llu slowest_ms %.2f p50_ms %.3f p99_ms %.3f p999_ms %.3f\n",
                        rate.perSecond, static_cast<unsigned long long>(rate.count), rate.slowestMs, rate.p50Ms,
                        rate.p99Ms, rate.p999Ms);
            return 0;
        }
        if (command == "hold" && argc == 6) {
            hold(parseVia(argv[2]), static_cast<std::uint16_t>(std::stoul(argv[3])), std::stoi(argv[4]),
                 std::stol(argv[5]));
            return 0;
        }
        if (command == "release" && argc == 7) {
            release(parseVia(argv[2]), static_cast<std::uint16_t>(std::stoul(argv[3])), std::stoi(argv[4]),
                    std::stol(argv[5]), std::stod(argv[6]));
            return 0;
        }
        if (command == "freeport") {
            asio::io_context io;
            std::printf("%u\n", tcp::acceptor(io, loopback(0)).local_endpoint().port());
            return 0;
        }
        if (command == "waitport" && argc == 3) {
            asio::io_context io;
            auto deadline = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < deadline) {
                tcp::socket probe(io);
                boost::system::error_code ec;
                probe.connect(loopback(static_cast<std::uint16_t>(std::stoul(argv[2]))), ec);
                if (!ec)
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return 1;
        }
        if (command == "smoke")
            return smoke();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of bench_client.cpp\n");
    return 2;
}
