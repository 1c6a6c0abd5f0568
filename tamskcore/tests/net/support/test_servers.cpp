/*
 * Runs the in-process fixture servers on an io_context. `FixtureThread` runs its own context on a
 * thread that a work guard keeps busy. `TcpFixtureServer` listens on an ephemeral loopback port
 * and spawns one coroutine per accepted connection that calls the subclass's `serve`. `running_`
 * counts the accept loop plus each live connection under `mutex_`, so `shutdown` can close
 * everything on the io thread and wait for the count to reach zero. Subclasses call `start()` and
 * `shutdown()` from their own constructor and destructor, so `serve` never runs on a partly built
 * or destroyed object.
 */
#include "support/test_servers.h"

#include <vector>

namespace tamsk::net::fixtures {

// The work guard keeps run() from returning while no handler is queued.
FixtureThread::FixtureThread() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

FixtureThread::~FixtureThread()
{
    guard_.reset();
    // Stopping after the guard is released makes run() return even if handlers are still pending,
    // so join cannot hang.
    io_.stop();
    thread_.join();
}

TcpFixtureServer::TcpFixtureServer(asio::io_context &io) : io_(io), acceptor_(io)
{
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Port 0 let the system pick a free port; the chosen one is read back here.
    port_ = acceptor_.local_endpoint().port();
}

TcpFixtureServer::~TcpFixtureServer()
{
    shutdown();
}

void TcpFixtureServer::start()
{
    std::lock_guard lock(mutex_);
    // The accept loop is counted before it is spawned, so shutdown waits for it as well.
    ++running_;
    asio::co_spawn(io_, acceptLoop(), asio::detached);
}

void TcpFixtureServer::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (shutDown_)
            return;
        shutDown_ = true;
    }
    // Closing is posted to the io thread because asio sockets are not safe to share across
    // threads. Each close cancels a pending accept or read, which lets its coroutine end and
    // decrement `running_`.
    asio::post(io_, [this] {
        error_code ignored;
        acceptor_.close(ignored);
        std::lock_guard lock(mutex_);
        for (const auto &socket : open_)
            socket->close(ignored);
    });
    std::unique_lock lock(mutex_);
    // Waits at most 10 s. Called on the io thread itself, it would block the posted close until
    // the time-out.
    idle_.wait_for(lock, std::chrono::seconds(10), [this] { return running_ == 0; });
}

awaitable<void> TcpFixtureServer::acceptLoop()
{
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(asTuple);
        std::lock_guard lock(mutex_);
        // After the acceptor closes, the pending accept fails and the loop uncounts itself; other
        // accept errors are retried.
        if (shutDown_ || !acceptor_.is_open()) {
            --running_;
            idle_.notify_all();
            co_return;
        }
        if (ec)
            continue;
        ++accepted_;
        ++running_;
        // Shared ownership lets `open_` and the connection coroutine both hold the socket, so
        // shutdown can close it.
        auto shared = std::make_shared<tcp::socket>(std::move(socket));
        open_.insert(shared);
        asio::co_spawn(io_, run(shared), asio::detached);
    }
}

awaitable<void> TcpFixtureServer::run(std::shared_ptr<tcp::socket> socket)
{
    try {
        // Exceptions from `serve` are swallowed; the socket is always closed and uncounted.
        co_await serve(*socket);
    } catch (const std::exception &) {
    }
    error_code ignored;
    socket->close(ignored);
    std::lock_guard lock(mutex_);
    open_.erase(socket);
    --running_;
    idle_.notify_all();
}

awaitable<void> TcpEchoServer::serve(tcp::socket &socket)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
        if (ec) {
            if (ec == asio::error::eof) {
                error_code ignored;
                // On eof the send side is shut down, so the peer sees every echoed byte and then
                // eof.
                socket.shutdown(tcp::socket::shutdown_send, ignored);
            }
            co_return;
        }
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), asTuple);
        if (writeError)
            co_return;
    }
}

awaitable<void> TcpSinkServer::serve(tcp::socket &socket)
{
    if (greeting_ > 0) {
        std::vector<char> hello(greeting_, 'g');
        // An optional greeting of `greeting_` 'g' bytes is sent before reading; write errors are
        // ignored.
        co_await asio::async_write(socket, asio::buffer(hello), asTuple);
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
        if (ec)
            co_return;
        received_ += n;
    }
}

awaitable<bool> answerHttpHead(tcp::socket &socket, std::string &data, std::string_view answer)
{
    // `n` ends at the blank line; bytes read past it stay in `data` for the caller.
    auto [readError, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", asTuple);
    if (readError)
        co_return false;
    data.erase(0, n);
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(answer), asTuple);
    co_return !writeError;
}

std::size_t TcpFixtureServer::openConnections()
{
    std::lock_guard lock(mutex_);
    return open_.size();
}

awaitable<void> StallServer::serve(tcp::socket &socket)
{
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
        if (ec)
            co_return;
    }
}

// Expiry at time_point::max means the timer wakes only through cancel.
HeldOrigin::HeldOrigin(asio::io_context &io) : TcpFixtureServer(io), released_(io, Clock::time_point::max())
{
    start();
}

HeldOrigin::~HeldOrigin()
{
    release();
    shutdown();
}

void HeldOrigin::release()
{
    // The flag is set before the cancel is posted, so a woken waiter sees it, and later
    // connections do not wait.
    releasedFlag_ = true;
    asio::post(released_.get_executor(), [this] { released_.cancel(); });
}

awaitable<void> HeldOrigin::serve(tcp::socket &socket)
{
    std::string data;
    auto [readError, headSize] =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", asTuple);
    if (readError)
        co_return;
    std::size_t bodySize = 0;
    // The header name is matched case-sensitively and only inside the head. Body bytes already
    // read count toward `received`.
    if (auto at = data.find("Content-Length: "); at != std::string::npos && at < headSize)
        bodySize = std::stoul(data.substr(at + 16));
    std::size_t received = data.size() - headSize;
    std::vector<char> buffer(64 * 1024);
    while (received < bodySize) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
        if (ec)
            co_return;
        received += n;
    }
    ++held_;
    while (!releasedFlag_)
        co_await released_.async_wait(asTuple);
    --held_;
    // A 1000-byte body gives "Content-Length: 4" and the body "1000".
    const auto body = std::to_string(received);
    const auto answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    co_await asio::async_write(socket, asio::buffer(answer), asTuple);
}

awaitable<void> ResetServer::serve(tcp::socket &socket)
{
    char buffer[256];
    co_await socket.async_read_some(asio::buffer(buffer), asTuple);
    error_code ignored;
    // Lingering with time 0 makes close send a reset, so the client sees connection_reset rather
    // than eof.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

UdpEchoServer::UdpEchoServer(asio::io_context &io) : socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0))
{
    port_ = socket_.local_endpoint().port();
    asio::co_spawn(io, loop(), asio::detached);
}

UdpEchoServer::~UdpEchoServer()
{
    // The close runs on the socket's executor and ends the pending receive; the destructor then
    // waits up to 10 s for the loop to finish.
    asio::post(socket_.get_executor(), [this] {
        error_code ignored;
        socket_.close(ignored);
    });
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(10), [this] { return !running_; });
}

awaitable<void> UdpEchoServer::loop()
{
    std::vector<char> buffer(65536);
    for (;;) {
        udp::endpoint sender;
        auto [ec, n] = co_await socket_.async_receive_from(asio::buffer(buffer), sender, asTuple);
        // Errors while the socket is open are skipped; only a closed socket ends the loop.
        if (ec) {
            if (!socket_.is_open())
                break;
            continue;
        }
        ++received_;
        co_await socket_.async_send_to(asio::buffer(buffer.data(), n), sender, asTuple);
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    done_.notify_all();
}

} // namespace tamsk::net::fixtures
