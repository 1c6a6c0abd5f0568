#pragma once

// A plain listening socket on 127.0.0.1 at a port the system picks, for tests that drive a peer by hand (a full
// accept queue, a server thread of their own). -1 and port 0 when it cannot listen.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct LoopbackListener
{
    int socket = -1;
    quint16 port = 0;
};

inline LoopbackListener listenOnLoopback(int backlog)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return {};
    }
    return {listener, ntohs(address.sin_port)};
}
