/*
 * Sends raw bytes to the service over loopback TCP or a local socket, and parses the HTTP replies
 * out of what comes back. exchange does the I/O on a private io_context. request builds one
 * well-formed message and passes it through rawExchange. parseReplies splits the received stream
 * at each header end and Content-Length.
 */
#include "raw_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>

namespace helper::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Reading starts as soon as the connection is up, alongside the write, so a reply sent early is
// still collected. After the write the sending half is shut so the server sees end of input. A
// failed connect collects nothing.
template <typename Protocol>
std::string exchange(const typename Protocol::endpoint &endpoint, std::string_view bytes,
                     std::chrono::milliseconds timeout)
{
    asio::io_context context;
    typename Protocol::socket socket(context);
    std::string received;
    std::array<char, 4096> chunk;
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code error, std::size_t count) {
            // The count bytes are kept even on the failing read; end of stream or any error stops
            // the chain.
            received.append(chunk.data(), count);
            if (!error)
                readMore();
        });
    };
    socket.async_connect(endpoint, [&](boost::system::error_code error) {
        if (error)
            return;
        readMore();
        asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                          [&](boost::system::error_code writeError, std::size_t) {
                              if (!writeError)
                                  socket.shutdown(asio::socket_base::shutdown_send, writeError);
                          });
    });
    // Returns once no work is left, which is when the server has closed, or at the time-out with
    // whatever had arrived.
    context.run_for(timeout);
    return received;
}

} // namespace

std::string rawExchange(const Endpoint &endpoint, std::string_view bytes, std::chrono::milliseconds timeout)
{
#ifndef _WIN32
    // When a local socket path is given, the port is not connected to.
    if (!endpoint.localSocket.empty())
        return exchange<asio::local::stream_protocol>(endpoint.localSocket.string(), bytes, timeout);
#endif
    return exchange<tcp>(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), endpoint.port), bytes, timeout);
}

std::vector<RawReply> parseReplies(std::string_view stream)
{
    std::vector<RawReply> replies;
    // Stops at the first part that does not start a status line or has no blank line after its
    // head, so a cut-off reply is dropped.
    while (stream.starts_with("HTTP/")) {
        const std::size_t headerEnd = stream.find("\r\n\r\n");
        if (headerEnd == std::string_view::npos)
            break;
        std::string_view head = stream.substr(0, headerEnd);
        stream.remove_prefix(headerEnd + 4);
        RawReply reply;
        const std::size_t statusStart = head.find(' ');
        // The status is the three characters after the first space, e.g. "HTTP/1.1 404 Not Found"
        // gives 404.
        reply.status = std::atoi(std::string(head.substr(statusStart + 1, 3)).c_str());
        // Each pass takes the text between one CRLF and the next. For the last line find gives
        // npos and substr takes the rest of the head.
        std::size_t lineStart = head.find("\r\n");
        while (lineStart != std::string_view::npos) {
            lineStart += 2;
            const std::size_t lineEnd = head.find("\r\n", lineStart);
            const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
            const std::size_t colon = line.find(':');
            std::string name(line.substr(0, colon));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string_view value = line.substr(colon + 1);
            while (value.starts_with(' '))
                value.remove_prefix(1);
            // A repeated header keeps its last value; only leading spaces are trimmed.
            reply.headers[name] = std::string(value);
            lineStart = lineEnd;
        }
        const auto length = reply.headers.find("content-length");
        // With no Content-Length the body is empty, and a body shorter than announced is cut to
        // what arrived.
        const std::size_t bodySize =
            length == reply.headers.end() ? 0 : static_cast<std::size_t>(std::stoul(length->second));
        reply.body = std::string(stream.substr(0, bodySize));
        stream.remove_prefix(std::min(bodySize, stream.size()));
        replies.push_back(std::move(reply));
    }
    return replies;
}

std::string hostHeader(std::uint16_t port)
{
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

RawReply request(const Endpoint &endpoint, std::string_view method, std::string_view target, std::string_view body,
                 std::string_view extraHeaders)
{
    // Connection: close makes the server end the connection, which is what ends the read in
    // rawExchange.
    std::string message = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" +
                          hostHeader(endpoint.port) + std::string(extraHeaders) +
                          "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                          std::string(body);
    const std::vector<RawReply> replies = parseReplies(rawExchange(endpoint, message));
    // A stream with no complete reply yields a default RawReply with status 0.
    return replies.empty() ? RawReply{} : replies.front();
}

} // namespace helper::test
