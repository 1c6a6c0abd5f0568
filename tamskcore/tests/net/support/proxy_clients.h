#pragma once

#include "net/io/asio_types.h"

#include <optional>
#include <string>
#include <vector>

namespace tamsk::net::fixtures {

// A blocking loopback TCP client with a receive time-out, for driving the mixed port byte by byte.
class BlockingSocket
{
public:
    // Connects to 127.0.0.1:`port`; throws on failure.
    explicit BlockingSocket(std::uint16_t port, std::chrono::milliseconds receiveTimeout = std::chrono::seconds(10));

    void send(std::string_view bytes);
    // Exactly `size` bytes; throws at eof or time-out.
    std::string receiveExactly(std::size_t size);
    // Everything until the peer closes (or `limit` bytes); throws on time-out.
    std::string receiveUntilClose(std::size_t limit = 64 * 1024 * 1024);
    // Whether the peer closes (eof or reset) within the receive time-out; bytes that arrive first are dropped.
    bool closedByPeer();
    void shutdownSend();
    void close();
    tcp::socket &socket()
    {
        return socket_;
    }

private:
    // Reads some bytes, waiting at most the receive time-out (asio's blocking reads ignore SO_RCVTIMEO).
    std::size_t readSome(asio::mutable_buffer buffer, error_code &ec);

    asio::io_context io_;
    tcp::socket socket_;
    std::chrono::milliseconds receiveTimeout_;
};

// SOCKS5 without authentication up to the reply; returns the reply code (0 = succeeded) or -1 when the
// server closed before replying. With `boundOut` the reply's bound address is returned.
int socks5Request(BlockingSocket &socket, const std::string &host, std::uint16_t port, std::uint8_t command = 1,
                  udp::endpoint *boundOut = nullptr);
// HTTP CONNECT; returns the status code (-1 when the server closed before answering).
int httpConnect(BlockingSocket &socket, const std::string &authority);

// A SOCKS5 UDP ASSOCIATE client: the TCP control connection and a UDP socket talking to the relay.
class Socks5UdpClient
{
public:
    explicit Socks5UdpClient(std::uint16_t proxyPort);
    bool associated() const
    {
        return associated_;
    }
    void send(const std::string &host, std::uint16_t port, std::string_view payload);
    // One answer: the payload, and the sender as "host:port"; nullopt when nothing arrives in time.
    std::optional<std::pair<std::string, std::string>>
    receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    BlockingSocket &control()
    {
        return control_;
    }

private:
    BlockingSocket control_;
    asio::io_context io_;
    udp::socket socket_;
    udp::endpoint relay_;
    bool associated_ = false;
};

struct ProgramResult
{
    int exitCode = -1;
    std::string output; // stdout (curl: the response body)
    std::string errors; // stderr
};
using CurlResult = ProgramResult;

// Runs the program at argv[0] (an absolute path) to its end, with stdout and stderr captured.
ProgramResult runProgram(std::vector<std::string> argv);

// Runs the system curl with `arguments` (and -s -S, a 20 s limit); loopback only by the tests' own choice of URLs.
CurlResult runCurl(const std::vector<std::string> &arguments);

} // namespace tamsk::net::fixtures
