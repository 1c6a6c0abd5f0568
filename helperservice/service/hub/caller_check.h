#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace helper::hub
{

// One accepted IPv4 connection as the service sees it.
struct TcpConnection
{
    std::array<std::uint8_t, 4> peerAddress{};
    std::uint16_t peerPort = 0;
    std::array<std::uint8_t, 4> localAddress{};
    std::uint16_t localPort = 0;
};

// Decides whether the process at the other end of a connection may use `start`, `stop` and `logs`.
using CallerCheck = std::function<bool(const TcpConnection &)>;

// The executables of the local processes that hold the client end of the connection (none when the
// operating system does not tell). Linux: the socket's inode from /proc/net/tcp, found among
// /proc/<pid>/fd, then /proc/<pid>/exe. Windows: the owning process from the extended TCP table.
std::vector<std::filesystem::path> executablesHoldingConnection(const TcpConnection &connection);

// The service's check: at least one process holds the client end and every one of them runs `expected`
// (the application beside the service; the test binary in tests).
CallerCheck requireCallerExecutable(std::filesystem::path expected);

} // namespace helper::hub
