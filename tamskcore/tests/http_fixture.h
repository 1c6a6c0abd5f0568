#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamsk::testing {

// Writes all of `bytes` to a socket; stops, false, when the peer has gone.
bool sendAll(int fd, std::string_view bytes);

// A loopback TCP server that serves each connection on a thread of its own and closes it afterwards. A derived
// class calls start() last in its constructor and stop() first in its destructor, so that no connection is
// served by a half-built or half-destroyed object.
class ThreadedLoopbackServer
{
public:
    ThreadedLoopbackServer();
    virtual ~ThreadedLoopbackServer();
    ThreadedLoopbackServer(const ThreadedLoopbackServer &) = delete;
    ThreadedLoopbackServer &operator=(const ThreadedLoopbackServer &) = delete;

    std::uint16_t port() const
    {
        return port_;
    }

protected:
    void start();
    void stop();
    virtual void serve(int fd) = 0;

private:
    void acceptLoop();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::mutex workersMutex_;
    std::vector<std::thread> workers_;
};

// A loopback HTTP/1.1 server whose answer the test sets (one request per connection): for provider downloads.
class ScriptedHttpServer final : public ThreadedLoopbackServer
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };

    ScriptedHttpServer()
    {
        start();
    }
    ~ScriptedHttpServer() override
    {
        stop();
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
    }
    void answer(std::string_view path, Answer answer);
    int requestsFor(std::string_view path);

private:
    void serve(int fd) override;

    std::mutex mutex_;
    std::map<std::string, Answer, std::less<>> answers_;
    std::map<std::string, int, std::less<>> requests_;
};

// A plain TCP client for talking HTTP to a loopback port by hand.
class RawClient
{
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const
    {
        return fd_ >= 0;
    }
    // False when the peer has closed.
    bool send(std::string_view bytes);
    // Everything until the peer closes or stays silent for `quietMs`.
    std::string readAll(int quietMs = 2000);
    // Up to the first occurrence of `marker` (or until close / silence).
    std::string readUntil(std::string_view marker, int quietMs = 5000);
    // Whether the peer closed the connection within `waitMs` (0: whether it has closed it by now).
    bool closedByPeer(int waitMs);

private:
    int fd_ = -1;
    std::string pending_;
};

} // namespace tamsk::testing
