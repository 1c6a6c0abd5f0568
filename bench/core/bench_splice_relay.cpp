// A yardstick for the core's relay on a connection's bytes: a SOCKS5 server (no authentication, IPv4 CONNECT
// only) that moves bytes with blocking splice() through a 1 MiB pipe, with no event loop, no routing and no
// accounting. Whatever it loses against a direct connection in throughput is the cost of the extra hop through the
// kernel, which no relay in user space avoids. It is no yardstick of the cost per connection: its own threads and
// pipes per connection make each one dearer than an event-driven relay's.
//
//   tamsk_bench_splice_relay <port> <threads-per-direction>
// With 1 thread per direction, that thread splices the source into the pipe and the pipe into the destination
// in turn, as the core's relay does. With 2, one thread fills the pipe and another drains it, so that receiving
// and sending run on separate CPUs. Runs until it is killed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int pipeCapacity = 1 << 20;

bool readExactly(int fd, void *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        auto n = ::read(fd, static_cast<char *>(data) + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Moves `from` to `to` until `from` ends, then half-closes `to`.
void relayDirection(int from, int to, int threads)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    ::fcntl(pipe[1], F_SETPIPE_SZ, pipeCapacity);
    if (threads == 2) {
        // The drain asks for no more than the pipe holds: a blocking splice() into a socket keeps what it has taken
        // until it has as much as was asked for, so a request's few bytes would wait for bytes that never come.
        std::thread drain([&] {
            pollfd readable{pipe[0], POLLIN, 0};
            int held = 0;
            while (::poll(&readable, 1, -1) == 1 && ::ioctl(pipe[0], FIONREAD, &held) == 0 && held > 0 &&
                   ::splice(pipe[0], nullptr, to, nullptr, static_cast<std::size_t>(held), SPLICE_F_MOVE) > 0) {
            }
        });
        // A splice() from a socket with nothing to read holds the pipe while it waits (SPLICE_F_NONBLOCK leaves the
        // socket's own blocking alone), and the drain with it: the filler waits for the socket first, then splices
        // what has arrived, or waits for room when the pipe is full.
        for (pollfd source{from, POLLIN, 0}; ::poll(&source, 1, -1) == 1;) {
            auto n = ::splice(from, nullptr, pipe[1], nullptr, pipeCapacity, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
            if (n < 0) {
                pollfd room{pipe[1], POLLOUT, 0};
                ::poll(&room, 1, -1);
            }
        }
        ::close(pipe[1]); // the drain sees the end of the pipe
        drain.join();
    } else {
        for (bool open = true; open;) {
            auto n = ::splice(from, nullptr, pipe[1], nullptr, pipeCapacity, SPLICE_F_MOVE);
            open = n > 0;
            while (n > 0) {
                auto written = ::splice(pipe[0], nullptr, to, nullptr, static_cast<std::size_t>(n), SPLICE_F_MOVE);
                if (written <= 0) {
                    open = false;
                    break;
                }
                n -= written;
            }
        }
        ::close(pipe[1]);
    }
    ::close(pipe[0]);
    ::shutdown(to, SHUT_WR);
}

void serve(int client, int threads)
{
    // The greeting offers any number of methods (curl offers two); "no authentication" is always chosen.
    std::uint8_t greeting[2 + 255];
    std::uint8_t request[10];
    const std::uint8_t noAuthentication[] = {5, 0};
    if (!readExactly(client, greeting, 2) || !readExactly(client, greeting + 2, greeting[1]) ||
        !writeAll(client, noAuthentication, 2) || !readExactly(client, request, sizeof request) || request[1] != 1 ||
        request[3] != 1) {
        ::close(client);
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_addr, request + 4, 4);
    std::memcpy(&target.sin_port, request + 8, 2);
    int remote = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint8_t reply[10] = {5, 0, 0, 1};
    if (remote < 0 || ::connect(remote, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        reply[1] = 5;
        writeAll(client, reply, sizeof reply);
        ::close(client);
        if (remote >= 0)
            ::close(remote);
        return;
    }
    int on = 1;
    ::setsockopt(remote, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (writeAll(client, reply, sizeof reply)) {
        std::thread down([=] { relayDirection(remote, client, threads); });
        relayDirection(client, remote, threads);
        down.join();
    }
    ::close(client);
    ::close(remote);
}

} // namespace

int main(int argc, char **argv)
{
    int threads = argc == 3 ? std::atoi(argv[2]) : 0;
    if (threads != 1 && threads != 2) {
        std::fprintf(stderr, "usage: %s <port> <threads-per-direction: 1 or 2>\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoul(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
        std::perror("listen");
        return 1;
    }
    for (;;) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            std::thread(serve, client, threads).detach();
    }
}
