#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace helper::hub {

// One accepted IPv4 connection as the service sees it.
struct TcpConnection
{
    std::array<std::uint8_t, 4> peerAddress{};
    std::uint16_t peerPort = 0;
    std::array<std::uint8_t, 4> localAddress{};
    std::uint16_t localPort = 0;
};

// One accepted connection: to the TCP port, or (Linux) to the local socket.
struct ClientConnection
{
    std::optional<TcpConnection> tcp;
    // The user the kernel recorded for the process that connected to the local socket (SO_PEERCRED, the uid
    // in decimal); no later holder of the connection changes it.
    std::optional<std::string> localSocketUser;
};

// The account at the other end of a connection, as the operating system names it.
struct Caller
{
    std::string user;       // Linux: the uid in decimal; Windows: the user's SID as text
    bool allowed = false;   // may use `start`, `stop` and `logs`
    bool superuser = false; // root (Linux) or LocalSystem (Windows): may replace another user's core
};

// Names the caller of a connection; nothing when the system does not tell.
using CallerCheck = std::function<std::optional<Caller>(const ClientConnection &)>;

// The group whose members may have the core started (besides root); the installation creates it.
inline constexpr const char *allowedGroupName = "tamsk-helper";

// The account behind the client end of the connection, never the program that holds it now: any program
// can be made to hold a socket that another one opened. Linux: the local socket's SO_PEERCRED user; a TCP
// connection names nobody, since any local program that relays TCP (a user's own proxy, say) would lend
// its owner's name to whoever sends through it. Windows: the user of the access token of the process
// that owns the TCP client end.
std::optional<std::string> connectionOwner(const ClientConnection &connection);

// The account this process runs as, named as connectionOwner names accounts.
std::optional<std::string> currentProcessUser();

// Linux: root and the members of `group` (primary or supplementary). Windows: every user; the service
// runs the core for whoever is signed in.
bool userMayUseTheCore(const std::string &user, const std::string &group);

// Linux: root. Windows: LocalSystem.
bool isSuperuser(const std::string &user);

// The service's check: the connection's owner, allowed when `userMayUseTheCore` says so.
CallerCheck callerFromConnectionOwner(std::string allowedGroup);

} // namespace helper::hub
