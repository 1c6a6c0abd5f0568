#pragma once

#include "net/io/asio_types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tamsk::net::fixtures {

// An io_context on a thread of its own, for fixture servers.
class FixtureThread
{
public:
    FixtureThread();
    ~FixtureThread();
    asio::io_context &io()
    {
        return io_;
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Base of the loopback TCP fixture servers: listens on 127.0.0.1 with an ephemeral port. Its destructor closes
// the listener and every open connection and waits until all its coroutines have ended.
class TcpFixtureServer
{
public:
    explicit TcpFixtureServer(asio::io_context &io);
    virtual ~TcpFixtureServer();
    std::uint16_t port() const
    {
        return port_;
    }
    std::size_t accepted() const
    {
        return accepted_;
    }
    // Connections accepted and not yet closed.
    std::size_t openConnections();

protected:
    void start();
    // Call first in the destructor of a derived class.
    void shutdown();
    virtual awaitable<void> serve(tcp::socket &socket) = 0;

private:
    awaitable<void> acceptLoop();
    awaitable<void> run(std::shared_ptr<tcp::socket> socket);

    asio::io_context &io_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<std::shared_ptr<tcp::socket>> open_;
    std::size_t running_ = 0; // accept loop and connections
    bool shutDown_ = false;
};

// Sends back whatever it receives; passes a half-close on after echoing everything.
class TcpEchoServer final : public TcpFixtureServer
{
public:
    explicit TcpEchoServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~TcpEchoServer() override
    {
        shutdown();
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override;
};

// Reads and counts everything; on request first sends `greeting` bytes (a server that speaks first).
class TcpSinkServer final : public TcpFixtureServer
{
public:
    explicit TcpSinkServer(asio::io_context &io, std::size_t greeting = 0) : TcpFixtureServer(io), greeting_(greeting)
    {
        start();
    }
    ~TcpSinkServer() override
    {
        shutdown();
    }
    std::uint64_t received() const
    {
        return received_;
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override;

private:
    std::size_t greeting_;
    std::atomic<std::uint64_t> received_{0};
};

// Reads one HTTP head into `data` (bytes after it stay there) and writes `answer`; false when either fails.
awaitable<bool> answerHttpHead(tcp::socket &socket, std::string &data, std::string_view answer);

// Accepts and never answers (an upstream that stalls); reads and drops what arrives.
class StallServer final : public TcpFixtureServer
{
public:
    explicit StallServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~StallServer() override
    {
        shutdown();
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override;
};

// An HTTP origin that takes its time: it reads a request with its Content-Length body, then answers only once
// release() is called, with the body's size as its own body (an upload answered at its end).
class HeldOrigin final : public TcpFixtureServer
{
public:
    explicit HeldOrigin(asio::io_context &io);
    ~HeldOrigin() override;
    // Requests read completely and not yet answered.
    std::size_t held() const
    {
        return held_;
    }
    // Answers every held request, and from now on each at once.
    void release();

protected:
    awaitable<void> serve(tcp::socket &socket) override;

private:
    asio::steady_timer released_; // cancelled on release
    std::atomic<bool> releasedFlag_{false};
    std::atomic<std::size_t> held_{0};
};

// Accepts, waits for the first bytes and resets the connection.
class ResetServer final : public TcpFixtureServer
{
public:
    explicit ResetServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~ResetServer() override
    {
        shutdown();
    }

protected:
    awaitable<void> serve(tcp::socket &socket) override;
};

// Echoes datagrams on 127.0.0.1.
class UdpEchoServer
{
public:
    explicit UdpEchoServer(asio::io_context &io);
    ~UdpEchoServer();
    std::uint16_t port() const
    {
        return port_;
    }
    std::size_t received() const
    {
        return received_;
    }

private:
    awaitable<void> loop();
    udp::socket socket_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> received_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = true;
};

} // namespace tamsk::net::fixtures
