/*
 * Answers the HTTP/1.1 routes documented on `OriginServer` and records every request head it sees.
 * `serve` runs once per accepted connection and keeps one byte buffer across requests, so
 * pipelined requests and early body bytes carry over to the next step. `mutex_` guards the
 * connection counter and `requests_`, because `requests()` is read from the test thread while the
 * io thread appends.
 */
#include "support/origin_server.h"

#include <algorithm>

namespace tamsk::net::fixtures {

namespace {

std::string lower(std::string text)
{
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::size_t contentLength(const std::string &head)
{
    auto lowered = lower(head);
    // The leading CRLF stops the request line from matching. The offset found in the lowered copy
    // is valid in `head` because lowering keeps lengths.
    auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // 17 is the length of "\r\ncontent-length:"; stoul skips the space after the colon. A head
    // without the header yields 0, meaning no body.
    return std::stoul(head.substr(at + 17));
}

} // namespace

std::vector<OriginServer::Request> OriginServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

awaitable<void> OriginServer::serve(tcp::socket &socket)
{
    std::size_t connection;
    {
        std::lock_guard lock(mutex_);
        // Connections are numbered from 1 in accept order; every request on this socket carries
        // the same number.
        connection = ++connections_;
    }
    std::string buffer;
    char chunk[16 * 1024];
    for (;;) {
        std::size_t headEnd;
        // Bytes read past the blank line stay in `buffer`, so a pipelined request or the start of
        // a body is not lost.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), asTuple);
            if (ec)
                co_return;
            buffer.append(chunk, n);
        }
        auto head = buffer.substr(0, headEnd + 4);
        buffer.erase(0, headEnd + 4);
        auto firstSpace = head.find(' ');
        auto secondSpace = head.find(' ', firstSpace + 1);
        // "GET /bytes/10 HTTP/1.1" gives method "GET" and target "/bytes/10".
        Request request{connection, head.substr(0, firstSpace),
                        head.substr(firstSpace + 1, secondSpace - firstSpace - 1), head};
        {
            std::lock_guard lock(mutex_);
            // Recorded before the body is read and the answer is sent, so a test sees the request
            // even if the client drops the connection afterwards.
            requests_.push_back(request);
        }
        auto bodySize = contentLength(head);
        while (buffer.size() < bodySize) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), asTuple);
            if (ec)
                co_return;
            buffer.append(chunk, n);
        }
        auto body = buffer.substr(0, bodySize);
        buffer.erase(0, bodySize);
        // Checked on the lowered head, so any casing of "Connection: close" ends the connection
        // after this response.
        bool close = lower(head).find("connection: close") != std::string::npos;

        std::string response;
        const auto &target = request.target;
        if (target.starts_with("/bytes/")) {
            // A non-numeric size makes stoul throw, which ends this connection.
            auto size = std::stoul(target.substr(7));
            response =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
        } else if (target.starts_with("/chunked/")) {
            auto size = std::stoul(target.substr(9));
            response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            // For /chunked/2500, the chunks are 1000, 1000 and 500 bytes, written with hex sizes
            // "3e8", "3e8" and "1f4", followed by the terminating zero chunk.
            for (std::size_t sent = 0; sent < size;) {
                auto part = std::min<std::size_t>(1000, size - sent);
                char length[16];
                std::snprintf(length, sizeof length, "%zx\r\n", part);
                response += length + std::string(part, 'x') + "\r\n";
                sent += part;
            }
            response += "0\r\n\r\n";
        } else if (target.starts_with("/late/")) {
            // The coroutine suspends on a timer, so other connections are still served during the
            // 330 ms.
            asio::steady_timer pause(socket.get_executor(), std::chrono::milliseconds(330));
            co_await pause.async_wait(asTuple);
            auto size = std::stoul(target.substr(6));
            response =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
        } else if (target.starts_with("/close/")) {
            auto size = std::stoul(target.substr(7));
            // Without a length, the client can find the end only by the close, so closing is
            // forced.
            response = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(size, 'x');
            close = true;
        } else if (target == "/204") {
            response = "HTTP/1.1 204 No Content\r\n\r\n";
        } else if (request.method == "POST" && target == "/echo") {
            response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        }
        auto [ec, n] = co_await asio::async_write(socket, asio::buffer(response), asTuple);
        if (ec || close) {
            error_code ignored;
            // Only the send side is shut down, so the peer reads the response and then eof; the
            // socket itself is closed by the caller.
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
}

} // namespace tamsk::net::fixtures
