#pragma once

// A loopback port held only by another program's closing connection: one end of a connection on the port closed
// first and lingers (FIN_WAIT, then TIME_WAIT). Without address reuse on that end's socket the kernel refuses the
// port to everyone, even to a socket with SO_REUSEADDR, for up to a minute. Here the other end stays open, so the
// hold lasts until release() resets the connection, which ends the lingering end at once: a test goes on at that
// event instead of waiting out the kernel's minute.

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_ports {

class ClosingConnection
{
public:
    enum class Holder
    {
        server, // the end a listener accepted closed first: the listener's port is held
        client  // a client closed first: the port it was bound to is held
    };

    ClosingConnection(Holder holder, bool reusable)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = reusable ? 1 : 0;
        ::setsockopt(holder == Holder::server ? listener : client, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address = loopback();
        bool ready =
            ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(listener, 1) == 0;
        if (ready && holder == Holder::client) {
            sockaddr_in own = loopback();
            ready = ::bind(client, reinterpret_cast<sockaddr *>(&own), sizeof own) == 0;
        }
        address = loopback(portOf(listener));
        ready = ready && ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const int accepted = ready ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        const int closesFirst = holder == Holder::server ? accepted : client;
        open_ = holder == Holder::server ? client : accepted;
        char byte = 0;
        // The lingering end is closed once the other has read the end of the stream: a connection that is
        // closing, not one that was never set up.
        if (accepted >= 0 && ::shutdown(closesFirst, SHUT_RDWR) == 0 && ::read(open_, &byte, 1) == 0)
            port_ = holder == Holder::server ? portOf(listener) : portOf(client);
        ::close(closesFirst);
        ::close(listener);
        if (port_ == 0)
            release();
    }
    ~ClosingConnection()
    {
        release();
    }
    ClosingConnection(const ClosingConnection &) = delete;
    ClosingConnection &operator=(const ClosingConnection &) = delete;

    // The held port; 0 when the sockets could not be set up.
    std::uint16_t port() const
    {
        return port_;
    }

    // Closes the open end with a reset, which ends the lingering end: the port is free from then on.
    void release()
    {
        if (open_ < 0)
            return;
        const linger reset{1, 0};
        ::setsockopt(open_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(open_);
        open_ = -1;
    }

private:
    static sockaddr_in loopback(std::uint16_t port = 0)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static std::uint16_t portOf(int fd)
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(address.sin_port);
    }

    int open_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace test_ports
