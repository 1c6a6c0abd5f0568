#include "net/io/tcp_stream.h"

#include <limits>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace tamsk::net {

TcpStream::TcpStream(tcp::socket socket) : socket_(std::move(socket)) {}

awaitable<IoResult> TcpStream::readSome(asio::mutable_buffer buffer)
{
    co_return co_await socket_.async_read_some(buffer, asTuple);
}

awaitable<IoResult> TcpStream::write(asio::const_buffer buffer)
{
    // All of the buffer in each system call: asio's own completion conditions pass at most 64 KiB at a time, and every
    // call costs a wake-up of the reader on the other end.
    auto wholeBuffer = [](const error_code &ec, std::size_t) -> std::size_t {
        return ec ? 0 : std::numeric_limits<std::size_t>::max();
    };
    co_return co_await asio::async_write(socket_, buffer, wholeBuffer, asTuple);
}

awaitable<error_code> TcpStream::waitReadable()
{
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, asTuple);
    co_return ec;
}

void TcpStream::shutdownWrite()
{
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

void TcpStream::close()
{
    error_code ignored;
    socket_.close(ignored);
}

namespace {

template <typename Socket>
void setTcpOptions(Socket &socket, int keepAliveSeconds, bool fresh)
{
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (keepAliveSeconds <= 0) {
        if (!fresh) // a fresh socket has keep-alive off already
            socket.set_option(asio::socket_base::keep_alive(false), ignored);
        return;
    }
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
#if defined(__linux__)
    int seconds = keepAliveSeconds;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
#endif
}

} // namespace

void tuneTcpSocket(tcp::socket &socket, int keepAliveSeconds)
{
    setTcpOptions(socket, keepAliveSeconds, true);
}

void tuneTcpSocket(tcp::acceptor &acceptor, int keepAliveSeconds)
{
    setTcpOptions(acceptor, keepAliveSeconds, false);
}

} // namespace tamsk::net
