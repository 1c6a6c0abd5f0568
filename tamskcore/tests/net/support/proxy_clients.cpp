/*
 * Client-side tools for proxy tests: a blocking loopback socket with a receive time-out, SOCKS5
 * and HTTP CONNECT handshakes over it, a SOCKS5 UDP ASSOCIATE client, and a runner for external
 * programs such as curl. Every `BlockingSocket` receive helper goes through `readSome`, which
 * polls first, so a silent peer ends in `timed_out` instead of a hang. `socks5Request` sends the
 * greeting and the request, then reads exactly as many reply bytes as the address type needs.
 * `Socks5UdpClient` uses `socks5Request` with command 3 to learn the relay and then wraps each
 * datagram in the SOCKS5 UDP header.
 */
#include "support/proxy_clients.h"

#include "support/external_daemon.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <thread>

namespace tamsk::net::fixtures {

namespace {

bool waitReadable(int fd, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, POLLIN, 0};
    // poll returns 0 on time-out and -1 on error; both count as not readable.
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

void appendAddress(std::string &out, const std::string &host, std::uint16_t port)
{
    error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (!ec && address.is_v4()) {
        out += '\x01';
        auto bytes = address.to_v4().to_bytes();
        out.append(reinterpret_cast<const char *>(bytes.data()), 4);
    } else if (!ec) {
        out += '\x04';
        auto bytes = address.to_v6().to_bytes();
        out.append(reinterpret_cast<const char *>(bytes.data()), 16);
    } else {
        out += '\x03';
        out += static_cast<char>(host.size());
        out += host;
    }
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xff);
}

std::string readAll(int fd)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        // A read returns 0 at eof and -1 on error, so this returns once the writing end of the
        // pipe is closed.
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace

BlockingSocket::BlockingSocket(std::uint16_t port, std::chrono::milliseconds receiveTimeout)
    : socket_(io_), receiveTimeout_(receiveTimeout)
{
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
}

std::size_t BlockingSocket::readSome(asio::mutable_buffer buffer, error_code &ec)
{
    // Asio's blocking read_some would wait forever, so readiness is polled first.
    if (!waitReadable(socket_.native_handle(), receiveTimeout_)) {
        ec = asio::error::timed_out;
        return 0;
    }
    return socket_.read_some(buffer, ec);
}

void BlockingSocket::send(std::string_view bytes)
{
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

std::string BlockingSocket::receiveExactly(std::size_t size)
{
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        error_code ec;
        done += readSome(asio::buffer(out.data() + done, size - done), ec);
        // Bytes gathered before an eof or time-out are discarded along with the exception.
        if (ec)
            throw system_error(ec);
    }
    return out;
}

std::string BlockingSocket::receiveUntilClose(std::size_t limit)
{
    std::string out;
    std::array<char, 65536> buffer;
    for (;;) {
        error_code ec;
        auto n = readSome(asio::buffer(buffer), ec);
        // The bytes of the last read are kept even when it also reports eof or reset.
        out.append(buffer.data(), n);
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return out;
        if (ec)
            throw system_error(ec);
        // The limit is checked after appending, so the result can exceed it by up to one 64 KiB
        // read.
        if (out.size() > limit)
            return out;
    }
}

bool BlockingSocket::closedByPeer()
{
    std::array<char, 4096> buffer;
    for (;;) {
        error_code ec;
        readSome(asio::buffer(buffer), ec);
        // `bad_descriptor` also counts as closed, which covers a socket already closed locally;
        // any data that arrives is discarded and reading continues.
        if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::bad_descriptor)
            return true;
        if (ec)
            return false; // time-out
    }
}

void BlockingSocket::shutdownSend()
{
    socket_.shutdown(tcp::socket::shutdown_send);
}

void BlockingSocket::close()
{
    error_code ignored;
    socket_.close(ignored);
}

int socks5Request(BlockingSocket &socket, const std::string &host, std::uint16_t port, std::uint8_t command,
                  udp::endpoint *boundOut)
{
    try {
        // Greeting: version 5, one method, "no authentication". A second reply byte other than 0
        // (such as 0xff, no acceptable method) yields -1.
        socket.send(std::string("\x05\x01\x00", 3));
        auto choice = socket.receiveExactly(2);
        if (choice[1] != 0)
            return -1;
        std::string request("\x05", 1);
        // Request layout: version, command (1 CONNECT, 3 UDP ASSOCIATE), a reserved zero byte,
        // then the address.
        request += static_cast<char>(command);
        request += '\0';
        appendAddress(request, host, port);
        socket.send(request);
        auto head = socket.receiveExactly(4);
        std::string rest;
        // The reply head is version, code, reserved, address type. What follows is 4+2 bytes for
        // IPv4, 16+2 for IPv6, or for a domain a length byte plus the name and 2 port bytes.
        switch (head[3]) {
        case 1:
            rest = socket.receiveExactly(6);
            break;
        case 4:
            rest = socket.receiveExactly(18);
            break;
        case 3: {
            auto length = socket.receiveExactly(1);
            rest = length + socket.receiveExactly(static_cast<unsigned char>(length[0]) + 2);
            break;
        }
        default:
            return -1;
        }
        // The bound endpoint is filled in only for an IPv4 reply.
        if (boundOut && head[3] == 1) {
            asio::ip::address_v4::bytes_type bytes;
            std::copy_n(rest.begin(), 4, bytes.begin());
            auto boundPort = static_cast<std::uint16_t>((static_cast<unsigned char>(rest[4]) << 8) |
                                                        static_cast<unsigned char>(rest[5]));
            *boundOut = udp::endpoint(asio::ip::address_v4(bytes), boundPort);
        }
        return static_cast<unsigned char>(head[1]);
    } catch (const system_error &) {
        return -1;
    }
}

int httpConnect(BlockingSocket &socket, const std::string &authority)
{
    try {
        socket.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos)
            head += socket.receiveExactly(1);
        // In "HTTP/1.1 200 Connection established", characters 9 to 11 are the status. A short or
        // non-numeric head throws and yields -1.
        return std::stoi(head.substr(9, 3));
    } catch (const std::exception &) {
        return -1;
    }
}

Socks5UdpClient::Socks5UdpClient(std::uint16_t proxyPort) : control_(proxyPort), socket_(io_)
{
    udp::endpoint bound;
    // Any reply other than 0 leaves `associated_` false and the UDP socket unopened. The
    // association lasts only as long as `control_` stays connected.
    if (socks5Request(control_, "0.0.0.0", 0, 3, &bound) != 0)
        return;
    relay_ = bound;
    socket_.open(udp::v4());
    // The socket is bound to an ephemeral loopback port before any send.
    socket_.bind(udp::endpoint(asio::ip::address_v4::loopback(), 0));
    associated_ = true;
}

void Socks5UdpClient::send(const std::string &host, std::uint16_t port, std::string_view payload)
{
    // The UDP request header is two reserved zero bytes and fragment 0, followed by the address
    // and the payload.
    std::string datagram("\0\0\0", 3);
    appendAddress(datagram, host, port);
    datagram.append(payload);
    socket_.send_to(asio::buffer(datagram), relay_);
}

std::optional<std::pair<std::string, std::string>> Socks5UdpClient::receive(std::chrono::milliseconds timeout)
{
    if (!waitReadable(socket_.native_handle(), timeout))
        return std::nullopt;
    std::array<char, 65536> buffer;
    udp::endpoint sender;
    error_code ec;
    auto n = socket_.receive_from(asio::buffer(buffer), sender, 0, ec);
    // 10 bytes is the smallest header, the IPv4 case with no payload.
    if (ec || n < 10)
        return std::nullopt;
    std::string data(buffer.data(), n);
    std::string source;
    std::size_t offset = 0;
    if (data[3] == 1) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy_n(data.begin() + 4, 4, bytes.begin());
        auto port = (static_cast<unsigned char>(data[8]) << 8) | static_cast<unsigned char>(data[9]);
        source = asio::ip::address_v4(bytes).to_string() + ":" + std::to_string(port);
        offset = 10;
    } else if (data[3] == 3) {
        auto length = static_cast<unsigned char>(data[4]);
        auto port = (static_cast<unsigned char>(data[5 + length]) << 8) | static_cast<unsigned char>(data[6 + length]);
        source = data.substr(5, length) + ":" + std::to_string(port);
        offset = 7 + length;
    } else {
        // Any other type is treated as IPv6: 4 + 16 + 2 = 22 header bytes, and the sender is not
        // decoded.
        offset = 22;
        source = "v6";
    }
    return std::pair{data.substr(offset), source};
}

ProgramResult runProgram(std::vector<std::string> argv)
{
    ProgramResult result;
    std::vector<char *> raw;
    for (auto &arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return result;
    auto pid = ::fork();
    // Child: the pipes' write ends become stdout and stderr, and 127 is the exit code when execv
    // fails.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Drain stderr on a thread so that neither pipe can fill up and block curl.
    std::string errors;
    std::thread errorReader([&] { errors = readAll(err[0]); });
    result.output = readAll(out[0]);
    errorReader.join();
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors = errors;
    return result;
}

CurlResult runCurl(const std::vector<std::string> &arguments)
{
    auto curl = findBinary("curl");
    // Without curl the result is empty with exit code -1.
    if (!curl)
        return {};
    // -s hides progress while -S still prints errors to stderr; --max-time 20 bounds every run.
    std::vector<std::string> argv{*curl, "-s", "-S", "--max-time", "20", "--noproxy", ""};
    // --noproxy "" keeps environment proxy settings out; -x given by the test still applies.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(std::move(argv));
}

} // namespace tamsk::net::fixtures
