#pragma once

// A port on 127.0.0.1 that is free for TCP and for UDP, for tests that have a program listen on a port they name.
// Taken at random from below the system's range of ephemeral ports: a port from that range can be handed to some
// other program's outgoing connection between the choice and the bind, which happens when many tests run at once.
// 0 when none was found.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_ports {

inline bool bindsOnLoopback(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

inline std::uint16_t freeLoopbackPort()
{
    constexpr int lowest = 10000;
    int ephemeralStart = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralStart;
    const int highest = std::max(ephemeralStart - 1, lowest + 1000);
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(lowest, highest);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (bindsOnLoopback(SOCK_STREAM, port) && bindsOnLoopback(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

} // namespace test_ports
