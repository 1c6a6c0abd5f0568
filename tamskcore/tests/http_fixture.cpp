#include "http_fixture.h"

#include "test_ports/free_loopback_port.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamsk::testing {

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a peer that has gone into an error return instead of a
        // SIGPIPE that would end the test process.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

namespace {

// Only 200 and 404 get their usual reason phrase; any other scripted status goes out with the
// generic word "Status".
const char *reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

ThreadedLoopbackServer::ThreadedLoopbackServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port is port 0, so the kernel picks a free port; getsockname then reads back
    // which one, and port_ holds it in host byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
}

void ThreadedLoopbackServer::start()
{
    thread_ = std::thread([this] { acceptLoop(); });
}

ThreadedLoopbackServer::~ThreadedLoopbackServer()
{
    stop();
}

void ThreadedLoopbackServer::stop()
{
    // exchange makes stop() run once: the derived destructor calls it and the base destructor
    // calls it again, and the second call returns here.
    if (stopping_.exchange(true))
        return;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
    // No lock is needed here: the accept thread has been joined, so nothing adds to workers_ any
    // more.
    for (auto &worker : workers_)
        worker.join();
}

void ThreadedLoopbackServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A connection accepted while stop() runs is closed without being served.
        if (fd < 0 || stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        std::lock_guard lock(workersMutex_);
        workers_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void ScriptedHttpServer::answer(std::string_view path, Answer answer)
{
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(std::string(path), std::move(answer));
}

int ScriptedHttpServer::requestsFor(std::string_view path)
{
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

void ScriptedHttpServer::serve(int fd)
{
    // A 10 s receive limit keeps a client that never finishes its head from blocking its worker,
    // and with it stop(), for good.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string head;
    char c = 0;
    // Reading one byte at a time stops exactly at the blank line, so nothing past the head is
    // consumed; each connection carries one request.
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
        head.push_back(c);
    // The path is the text between the first two spaces of the request line: for "GET /p.yaml
    // HTTP/1.1", start is 4 and path is "/p.yaml", query included.
    const auto start = head.find(' ') + 1;
    const auto path = head.substr(start, head.find(' ', start) - start);
    // A path with no scripted answer gets a 404, but it is still counted in requests_.
    Answer answer{404, "no such path", {}};
    {
        std::lock_guard lock(mutex_);
        ++requests_[path];
        if (const auto it = answers_.find(path); it != answers_.end())
            answer = it->second;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.headers)
        reply += name + ": " + value + "\r\n";
    // Content-Length plus Connection: close tells the client where the body ends and that the
    // connection will not be reused.
    reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    sendAll(fd, reply);
}

RawClient::RawClient(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, which connected() reports and the destructor skips.
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::send(std::string_view bytes)
{
    if (!sendAll(fd_, bytes))
        return false;
    // A zero-timeout poll after the write checks whether the peer has already hung up or hit an
    // error, which a successful send alone does not show.
    pollfd probe{fd_, POLLOUT, 0};
    ::poll(&probe, 1, 0);
    return !(probe.revents & (POLLERR | POLLHUP));
}

std::string RawClient::readUntil(std::string_view marker, int quietMs)
{
    char chunk[4096];
    while (pending_.find(marker) == std::string::npos) {
        pollfd waiting{fd_, POLLIN, 0};
        // quietMs bounds each wait, not the whole call: as long as data keeps arriving within
        // quietMs, reading goes on.
        if (::poll(&waiting, 1, quietMs) != 1)
            break;
        const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
    const auto end = pending_.find(marker);
    // The result includes the marker, and anything after it stays in pending_: with pending_
    // "A\r\n\r\nB" and marker "\r\n\r\n", end is 1, take is 5, "A\r\n\r\n" is returned and "B" is
    // kept. Without the marker, everything buffered is returned.
    const auto take = end == std::string::npos ? pending_.size() : end + marker.size();
    auto taken = pending_.substr(0, take);
    pending_.erase(0, take);
    return taken;
}

std::string RawClient::readAll(int quietMs)
{
    // The seven-byte marker, a NUL, "never" and a NUL, is not expected in HTTP text, so readUntil
    // reads until close or silence and returns all of it.
    return readUntil(std::string_view("\0never\0", 7), quietMs);
}

bool RawClient::closedByPeer(int waitMs)
{
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        // Each poll waits at most 50 ms so the deadline is checked often; with waitMs 0 the
        // do-while still polls once without waiting, and continue jumps to the deadline check.
        if (::poll(&waiting, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50))) != 1)
            continue;
        const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return true;
        // Data that arrives while waiting for the close is kept in pending_ for a later readUntil
        // or readAll.
        pending_.append(chunk, static_cast<std::size_t>(got));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace tamsk::testing
