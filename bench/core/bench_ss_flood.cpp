// The fastest possible shadowsocks client, to measure what an ss server itself can carry on one stream: it costs
// the server's peer next to nothing per byte. Its target runs inside it, on 127.0.0.1.
//
//   tamsk_bench_ss_flood up <ss-port> <cipher> <password> <megabytes> [chunk-payload] [bytes-per-write]
//       seals <megabytes> of payload in chunks of [chunk-payload] bytes (default 16383) before it connects, then
//       writes the ciphertext in writes of [bytes-per-write] (default 256 KiB) and times it until the target has
//       received every payload byte -> "MBps <payload MB/s>"
//   tamsk_bench_ss_flood down <ss-port> <cipher> <password> <seconds>
//       the target writes as fast as it can; the client counts the ciphertext it receives without opening it
//       (after a 0.3 s warm-up) -> "MBps <ciphertext MB/s>"
// Either fails after 120 s if the server has not carried the stream by then (a wrong password, say).

#include "net/outbound/shadowsocks_stream.h"
#include "net/protocol/aead_cipher.h"
#include "net/protocol/socks_address.h"

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace tamsk::net;

namespace {

tcp::endpoint loopback(std::uint16_t port)
{
    return {asio::ip::address_v4::loopback(), port};
}

// The start of a client's session: its salt and the target address in the first chunk, and the crypter that
// seals the chunks after it.
struct Session
{
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<AeadCrypter> sealer;

    void seal(std::span<const std::uint8_t> payload)
    {
        const std::uint8_t length[2] = {static_cast<std::uint8_t>(payload.size() >> 8),
                                        static_cast<std::uint8_t>(payload.size() & 0xff)};
        const auto at = bytes.size();
        bytes.resize(at + 2 + payload.size() + 2 * AeadSuite::tagSize);
        sealer->seal(length, bytes.data() + at);
        sealer->seal(payload, bytes.data() + at + 2 + AeadSuite::tagSize);
    }
};

Session openSession(const AeadSuite &suite, const std::string &password, std::uint16_t targetPort)
{
    const auto masterKey = deriveMasterKey(password, suite.keySize);
    Session session;
    session.bytes.resize(suite.saltSize);
    randomBytes(session.bytes);
    session.sealer = std::make_unique<AeadCrypter>(suite, deriveSubkey(masterKey, session.bytes), true);
    std::vector<std::uint8_t> address;
    appendSocksAddress(address, Destination::fromAddress(asio::ip::address_v4::loopback(), targetPort));
    session.seal(address);
    return session;
}

// A server that stalls or never connects the target ends the measurement with an error instead of a hang.
void failAfter(std::chrono::seconds limit)
{
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        std::fprintf(stderr, "error: the server did not carry the stream within %lld s\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }).detach();
}

double upload(std::uint16_t ssPort, const AeadSuite &suite, const std::string &password, std::size_t megabytes,
              std::size_t payloadSize, std::size_t writeSize)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, loopback(0));
    const std::uint64_t total = std::uint64_t(megabytes) << 20;
    auto session = openSession(suite, password, acceptor.local_endpoint().port());
    session.bytes.reserve(session.bytes.size() + total + (total / payloadSize + 1) * (2 + 2 * AeadSuite::tagSize));
    const std::vector<std::uint8_t> payload(payloadSize, 'b');
    for (std::uint64_t sealed = 0; sealed < total; sealed += payloadSize)
        session.seal({payload.data(), std::min<std::uint64_t>(payloadSize, total - sealed)});

    tcp::socket client(io);
    client.connect(loopback(ssPort));
    client.set_option(tcp::no_delay(true));
    const auto start = Clock::now();
    std::thread writer([&] {
        boost::system::error_code ec;
        for (std::size_t at = 0; at < session.bytes.size() && !ec; at += writeSize)
            asio::write(client, asio::buffer(session.bytes.data() + at, std::min(writeSize, session.bytes.size() - at)),
                        ec);
    });
    auto target = acceptor.accept();
    std::vector<char> buffer(512 * 1024);
    std::uint64_t received = 0;
    boost::system::error_code ec;
    while (received < total && !ec)
        received += target.read_some(asio::buffer(buffer), ec);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    if (received < total)
        throw std::runtime_error("the server ended the stream early: " + ec.message());
    return static_cast<double>(total) / elapsed;
}

double download(std::uint16_t ssPort, const AeadSuite &suite, const std::string &password, double seconds)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, loopback(0));
    std::atomic<bool> stop{false};
    std::thread source([&] {
        auto target = acceptor.accept();
        const std::vector<char> block(256 * 1024, 'b');
        boost::system::error_code ec;
        while (!stop && !ec)
            asio::write(target, asio::buffer(block), ec);
    });
    const auto session = openSession(suite, password, acceptor.local_endpoint().port());
    tcp::socket client(io);
    client.connect(loopback(ssPort));
    asio::write(client, asio::buffer(session.bytes));
    std::vector<char> buffer(512 * 1024);
    boost::system::error_code ec;
    const auto read = [&](double during) {
        std::uint64_t bytes = 0;
        const auto until = Clock::now() + std::chrono::duration<double>(during);
        while (Clock::now() < until && !ec)
            bytes += client.read_some(asio::buffer(buffer), ec);
        return bytes;
    };
    read(0.3);
    const auto start = Clock::now();
    const auto bytes = read(seconds);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    client.close();
    source.join();
    if (ec)
        throw std::runtime_error("the server ended the stream early: " + ec.message());
    return static_cast<double>(bytes) / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto suite = argc > 3 ? AeadSuite::fromName(argv[3]) : std::nullopt;
    try {
        failAfter(std::chrono::seconds(120));
        if (suite && mode == "up" && argc >= 6 && argc <= 8) {
            const auto payloadSize = argc > 6 ? std::stoul(argv[6]) : ShadowsocksStream::maxPayload;
            const auto writeSize = argc > 7 ? std::stoul(argv[7]) : 256 * 1024;
            if (payloadSize == 0 || payloadSize > ShadowsocksStream::maxPayload || writeSize == 0)
                throw std::invalid_argument("chunk payload must be 1..16383 and the write size positive");
            std::printf("MBps %.1f\n", upload(static_cast<std::uint16_t>(std::stoul(argv[2])), *suite, argv[4],
                                              std::stoul(argv[5]), payloadSize, writeSize) /
                                           1e6);
            return 0;
        }
        if (suite && mode == "down" && argc == 6) {
            std::printf("MBps %.1f\n",
                        download(static_cast<std::uint16_t>(std::stoul(argv[2])), *suite, argv[4], std::stod(argv[5])) /
                            1e6);
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of bench_ss_flood.cpp\n");
    return 2;
}
