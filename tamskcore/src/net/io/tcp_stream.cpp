#include "net/io/tcp_stream.h"

#include "net/io/destination.h"

#include <limits>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace tamsk::net {

TcpStream::TcpStream(tcp::socket socket) : socket_(std::move(socket)) {}

namespace {

// A batch, and the receive buffer a local peer gets (the system doubles the size asked for and takes a mark of at
// most half the buffer). A buffer of twice the batch stalled a server on a busy machine: it waited for room while the
// reader waited for a CPU; with room for several batches it writes on (downloads through local TLS servers 5-40 %
// faster in interleaved rounds, and less CPU per byte).
constexpr int batchBytes = 48 * 1024;
constexpr int localReceiveBuffer = 256 * 1024;
// How long a wait holds out for a full batch, and for how long after that bytes count as they come.
constexpr auto batchPatience = std::chrono::milliseconds(1);
constexpr auto unbatchedSpell = std::chrono::milliseconds(100);

} // namespace

awaitable<IoResult> TcpStream::readSome(asio::mutable_buffer buffer)
{
    if (!batchTimer_)
        co_return co_await socket_.async_read_some(buffer, asTuple);
    if (batchMarkLowered_ && Clock::now() - markLoweredAt_ >= unbatchedSpell)
        setLowWaterMark(batchBytes);
    for (;;) {
        // The socket is non-blocking: this takes what has arrived, a batch or not.
        error_code ec;
        auto n = socket_.read_some(buffer, ec);
        if (ec != asio::error::would_block && ec != asio::error::try_again)
            co_return IoResult{ec, n};
        auto waited = co_await waitForBatch();
        if (waited)
            co_return IoResult{waited, 0};
    }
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
    if (batchTimer_)
        co_return co_await waitForBatch();
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, asTuple);
    co_return ec;
}

void TcpStream::readInBatches()
{
#if defined(__linux__)
    error_code ec;
    socket_.non_blocking(true, ec);
    if (!ec)
        socket_.set_option(asio::socket_base::receive_buffer_size(localReceiveBuffer), ec);
    if (ec)
        return;
    batchTimer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
    setLowWaterMark(batchBytes);
#endif
}

awaitable<error_code> TcpStream::waitForBatch()
{
    using namespace asio::experimental::awaitable_operators;
    if (!batchMarkLowered_) {
        batchTimer_->expires_after(batchPatience);
        auto first = co_await (socket_.async_wait(tcp::socket::wait_read, asTuple) || batchTimer_->async_wait(asTuple));
        if (first.index() == 0)
            co_return std::get<0>(std::get<0>(first));
        // Less than a batch came: the peer has paused, and what it sent is taken as it is.
        setLowWaterMark(1);
    }
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, asTuple);
    co_return ec;
}

void TcpStream::setLowWaterMark(int bytes)
{
    // Lowering the mark wakes a wait at once when bytes are there already.
    error_code ignored;
    socket_.set_option(asio::socket_base::receive_low_watermark(bytes), ignored);
    batchMarkLowered_ = bytes == 1;
    if (batchMarkLowered_)
        markLoweredAt_ = Clock::now();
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

bool peerIsLocal(tcp::socket &socket)
{
    error_code ec;
    auto peer = normalizeAddress(socket.remote_endpoint(ec).address());
    if (ec)
        return false;
    if (peer.is_loopback())
        return true;
    auto local = normalizeAddress(socket.local_endpoint(ec).address());
    return !ec && peer == local;
}

void tuneTcpSocket(tcp::socket &socket, int keepAliveSeconds)
{
    setTcpOptions(socket, keepAliveSeconds, true);
}

void tuneTcpSocket(tcp::acceptor &acceptor, int keepAliveSeconds)
{
    setTcpOptions(acceptor, keepAliveSeconds, false);
}

} // namespace tamsk::net
