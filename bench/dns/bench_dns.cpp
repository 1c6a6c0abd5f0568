// The measuring side of the DNS benchmarks. Everything runs on 127.0.0.1.
//
//   tamsk_bench_dns serve <nameserver>                   -> prints "dns <port>", serves until stdin closes
//   tamsk_bench_dns fakeip <nameserver> <seconds>         -> "cps_plain <a> cps_fake <b> added_percent <c>"
//   tamsk_bench_dns records <threads>                     -> prints "records <port>", serves until killed
//
// serve: an engine whose DNS listener asks <nameserver> (udp://127.0.0.1:<port>), for dnsperf.
// fakeip: connections per second through the mixed port to an origin named "origin.bench.test" (which the
// nameserver must answer with 127.0.0.1): CONNECT by name against CONNECT to the fake address the listener
// gave for that name, in alternating rounds; medians.
// records: a nameserver that answers every A question with 127.0.0.1 (other types with no records), from
// <threads> threads reading one socket several datagrams per call, so that it outpaces whatever forwards to it.

#include "config/config_builder.h"
#include "net/dns/dns_message.h"
#include "net/engine.h"

#include <boost/asio.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the engine settings from a small profile: rule mode with every connection sent DIRECT,
// and a DNS listener on a loopback port the system picks (":0"). System hosts are off, so each
// name goes to the one given nameserver, answered normally or with fake addresses depending on the
// flag. A profile the builder rejects throws its fault text. The mixed port is set to 0 here;
// fakeIp replaces it with a real port before applying, while serve keeps it.
tamsk::net::EngineConfiguration configuration(const std::string &nameserver, bool fakeIp)
{
    nlohmann::json profile{{"mode", "rule"},
                           {"rules", {"MATCH,DIRECT"}},
                           {"dns",
                            {{"enable", true},
                             {"listen", "127.0.0.1:0"},
                             {"use-system-hosts", false},
                             {"enhanced-mode", fakeIp ? "fake-ip" : "normal"},
                             {"nameserver", {nameserver}}}}};
    auto built = tamsk::config::buildCoreConfig(profile, {});
    if (!built.config)
        throw std::runtime_error(built.faultText());
    auto result = tamsk::net::EngineConfiguration::from(built.config);
    result.settings.ports.mixedPort = 0;
    return result;
}

// Binding to port 0 makes the system pick an unused loopback port. The acceptor closes on return,
// so the number is only known to be free at the moment it was asked.
std::uint16_t freePort()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// An origin that accepts and closes: connection set-up is what is measured.
class ClosingOrigin
{
public:
    // Binds to a system-chosen loopback port. The thread serves one connection at a time: it
    // accepts, then blocks on a one-byte read that ends when the client sends or closes. The
    // socket is then dropped and the next accept begins.
    ClosingOrigin() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        thread_ = std::thread([this] {
            for (;;) {
                boost::system::error_code ec;
                tcp::socket socket(io_);
                acceptor_.accept(socket, ec);
                if (ec || stopping_)
                    return;
                char byte = 0;
                socket.read_some(asio::buffer(&byte, 1), ec); // until the client closes
            }
        });
    }
    // The throwaway connection is what wakes the blocking accept so the thread can see stopping_
    // and return. The flag must be set before connecting. Otherwise the thread would take the poke
    // as a real client and block reading from it, while poke stays open until after join, so the
    // join would never finish.
    ~ClosingOrigin()
    {
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::uint16_t port() const
    {
        return acceptor_.local_endpoint().port();
    }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Sends one A question with id 7 over UDP and blocks until a single datagram arrives. The reply
// must match that id, name and type, and its first address is returned as text. With fake-ip
// enabled, that address is the fake one the listener handed out for the name.
std::string askListener(std::uint16_t port, const std::string &name)
{
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    auto query = *tamsk::net::dns::encodeQuery(7, name, tamsk::net::dns::typeA);
    socket.send_to(asio::buffer(query), udp::endpoint(asio::ip::address_v4::loopback(), port));
    std::vector<std::uint8_t> buffer(2048);
    auto size = socket.receive(asio::buffer(buffer));
    auto answer = tamsk::net::dns::parseAnswer(std::span(buffer.data(), size), 7, name, tamsk::net::dns::typeA);
    if (!answer || answer->records.empty())
        throw std::runtime_error("the DNS listener gave no address for " + name);
    return answer->records.front().address.to_string();
}

// Connections per second: CONNECT to `authority` through the proxy, wait for the 200, close; `workers` in parallel.
double connectionsPerSecond(std::uint16_t proxyPort, const std::string &authority, int workers,
                            std::chrono::milliseconds duration)
{
    // Each worker opens a fresh connection per pass until the shared deadline, so every counted
    // connection includes the full CONNECT set-up. A connection started just before the deadline
    // is still counted. A reply without " 200 " in its first read stops only that worker; the
    // whole call throws once all workers have joined.
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    const auto end = Clock::now() + duration;
    std::vector<std::thread> threads;
    const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([&] {
            asio::io_context io;
            std::vector<char> reply(256);
            while (Clock::now() < end) {
                tcp::socket socket(io);
                socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), proxyPort));
                asio::write(socket, asio::buffer(request));
                auto size = socket.read_some(asio::buffer(reply));
                if (std::string(reply.data(), size).find(" 200 ") == std::string::npos) {
                    failed = true;
                    return;
                }
                ++done;
            }
        });
    for (auto &thread : threads)
        thread.join();
    if (failed)
        throw std::runtime_error("the proxy refused " + authority);
    // Divides by the requested duration, not the time actually measured: 600 connections over a
    // 250 ms round give 2400 per second.
    return double(done) / std::chrono::duration<double>(duration).count();
}

int serve(const std::string &nameserver)
{
    tamsk::net::Engine engine; // as the core runs: a worker thread per hardware thread, at most 4
    if (auto applied = engine.apply(configuration(nameserver, false)); !applied)
        throw std::runtime_error(applied.fault());
    if (auto started = engine.startListener(); !started)
        throw std::runtime_error(started.fault());
    // Flushing is needed because stdout is usually buffered when piped, and the caller reads this
    // port before starting dnsperf.
    std::printf("dns %u\n", unsigned(engine.dnsEndpoint()->port()));
    std::fflush(stdout);
    std::string line;
    // Blocks until stdin reaches end of file; returning then destroys the engine and its listener.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int fakeIp(const std::string &nameserver, int seconds)
{
    ClosingOrigin origin;
    tamsk::net::Engine engine({}, 2);
    auto config = configuration(nameserver, true);
    config.settings.ports.mixedPort = freePort();
    if (auto applied = engine.apply(config); !applied)
        throw std::runtime_error(applied.fault());
    if (auto started = engine.startListener(); !started)
        throw std::runtime_error(started.fault());
    const std::string name = "origin.bench.test";
    const auto port = ":" + std::to_string(origin.port());
    const auto fake = askListener(engine.dnsEndpoint()->port(), name);
    // Short rounds in alternating order, medians: a loaded machine drifts more than the difference measured.
    constexpr int rounds = 10;
    // Each of the 10 rounds runs one plain and one fake measurement. For 10 seconds that gives
    // 10000 / 20 = 500 ms per measurement and about 10 s in all, plus the 300 ms warm-up.
    const auto round = std::chrono::milliseconds(seconds * 1000 / (2 * rounds));
    std::vector<double> plain;
    std::vector<double> viaFake;
    // The result is discarded; this pass only resolves the name once before the measured rounds.
    connectionsPerSecond(engine.mixedPort(), name + port, 2, std::chrono::milliseconds(300)); // warm the cache
    // Even rounds measure by name first, odd rounds measure the fake address first. Each kind
    // therefore leads half the time, so a steady drift in machine load falls on both equally.
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0)
            plain.push_back(connectionsPerSecond(engine.mixedPort(), name + port, 2, round));
        viaFake.push_back(connectionsPerSecond(engine.mixedPort(), fake + port, 2, round));
        if (i % 2 == 1)
            plain.push_back(connectionsPerSecond(engine.mixedPort(), name + port, 2, round));
    }
    // Takes the values by copy and averages the two middle ones. With 10 values that is sorted
    // indices 4 and 5. The formula needs an even, nonempty count, which holds here because both
    // vectors get exactly 10 entries.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    };
    const double plainMedian = median(plain);
    const double fakeMedian = median(viaFake);
    // Positive when connecting by name is faster: 1100 per second by name against 1000 through the
    // fake address prints 10.0.
    std::printf("cps_plain %.0f cps_fake %.0f added_percent %.1f\n", plainMedian, fakeMedian,
                (plainMedian / fakeMedian - 1.0) * 100.0);
    return 0;
}

// Answers what arrives on the socket; returns when reading fails.
void answerEverything(int socket)
{
    namespace dns = tamsk::net::dns;
    // Up to 64 datagrams per call, each given its own 2048-byte slice of buffers.
    constexpr std::size_t batch = 64;
    constexpr std::size_t size = 2048;
    std::vector<std::uint8_t> buffers(batch * size);
    std::array<mmsghdr, batch> in{};
    std::array<iovec, batch> vectors{};
    std::array<sockaddr_storage, batch> senders{};
    std::array<mmsghdr, batch> out{};
    std::array<iovec, batch> replyVectors{};
    std::vector<std::vector<std::uint8_t>> replies(batch);
    const std::array<asio::ip::address, 1> loopback{asio::ip::address_v4::loopback()};
    for (;;) {
        // Headers are rebuilt before every call because recvmmsg overwrites msg_namelen and
        // msg_len in them.
        for (std::size_t i = 0; i < batch; ++i) {
            vectors[i] = {buffers.data() + i * size, size};
            in[i].msg_hdr = {};
            in[i].msg_hdr.msg_iov = &vectors[i];
            in[i].msg_hdr.msg_iovlen = 1;
            in[i].msg_hdr.msg_name = &senders[i];
            in[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        }
        // MSG_WAITFORONE blocks until one datagram is ready, then takes whatever else is already
        // queued without waiting. Threads sharing the descriptor each get different datagrams. A
        // count of zero or less ends this reader.
        const int count = ::recvmmsg(socket, in.data(), batch, MSG_WAITFORONE, nullptr);
        if (count <= 0)
            return;
        unsigned answered = 0;
        for (int i = 0; i < count; ++i) {
            auto parsed = dns::parseQuery(std::span(buffers.data() + std::size_t(i) * size, in[i].msg_len));
            // Datagrams that do not parse as a query get no reply at all.
            if (parsed.status != dns::ParsedQuery::Status::query)
                continue;
            // A questions get 127.0.0.1. Any other type gets a noError reply with no records,
            // built from an empty span of the same array. TTL is 3600, and the size is capped by
            // the query's UDP limit.
            const bool wantsV4 = parsed.query.question.type == dns::typeA;
            replies[answered] = dns::encodeReply(parsed.query, dns::Rcode::noError,
                                                 wantsV4 ? std::span(loopback) : std::span(loopback).first(0), 3600,
                                                 parsed.query.udpLimit());
            // Replies are indexed by answered, not i, so the outgoing headers stay contiguous even
            // when some queries were skipped. Each reply's bytes stay alive in replies until
            // sendmmsg, and it goes to senders[i] with the address length that was received.
            replyVectors[answered] = {replies[answered].data(), replies[answered].size()};
            out[answered].msg_hdr = {};
            out[answered].msg_hdr.msg_iov = &replyVectors[answered];
            out[answered].msg_hdr.msg_iovlen = 1;
            out[answered].msg_hdr.msg_name = &senders[i];
            out[answered].msg_hdr.msg_namelen = in[i].msg_hdr.msg_namelen;
            ++answered;
        }
        if (answered > 0)
            ::sendmmsg(socket, out.data(), answered, 0);
    }
}

// The receive buffer request is 4 << 20 bytes (4 MiB), so bursts can queue while the readers are
// busy. Passing threads = n starts n - 1 extra readers and uses the calling thread as the last
// one. The return is reached only when that calling thread's reads fail.
int records(int threads)
{
    asio::io_context io;
    udp::socket socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    socket.set_option(asio::socket_base::receive_buffer_size(4 << 20));
    std::printf("records %u\n", unsigned(socket.local_endpoint().port()));
    std::fflush(stdout);
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(answerEverything, socket.native_handle());
    answerEverything(socket.native_handle());
    return 1;
}

} // namespace

// Each mode needs its exact argument count; anything else prints usage and exits with 2. A
// non-numeric count makes std::stoi throw, which is reported here with exit code 1, like any other
// runtime error.
int main(int argc, char **argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 2 && args[0] == "serve")
            return serve(args[1]);
        if (args.size() == 3 && args[0] == "fakeip")
            return fakeIp(args[1], std::stoi(args[2]));
        if (args.size() == 2 && args[0] == "records")
            return records(std::stoi(args[1]));
        std::fprintf(stderr, "usage: tamsk_bench_dns serve <nameserver> | fakeip <nameserver> <seconds> | "
                             "records <threads>\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tamsk_bench_dns: %s\n", e.what());
        return 1;
    }
}
