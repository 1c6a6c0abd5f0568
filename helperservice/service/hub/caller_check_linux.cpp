#include "caller_check.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace helper::hub
{

namespace
{

// The kernel prints the raw network-order address as one host-order number, then the port.
std::string procNetAddress(const std::array<std::uint8_t, 4> &address, std::uint16_t port)
{
    std::uint32_t raw = 0;
    std::memcpy(&raw, address.data(), sizeof raw);
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%08X:%04X", raw, port);
    return text.data();
}

std::optional<std::string> socketInode(const TcpConnection &connection)
{
    const std::string clientEnd = procNetAddress(connection.peerAddress, connection.peerPort);
    const std::string serviceEnd = procNetAddress(connection.localAddress, connection.localPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (local == clientEnd && remote == serviceEnd)
            return inode == "0" ? std::nullopt : std::optional(inode);
    }
    return std::nullopt;
}

std::string readLink(const std::string &path)
{
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

bool holdsSocket(const std::string &processDirectory, const std::string &socketLink)
{
    const std::string fdDirectory = processDirectory + "/fd";
    DIR *descriptors = ::opendir(fdDirectory.c_str());
    if (descriptors == nullptr)
        return false; // gone, or another user's process we may not look into
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        if (entry->d_name[0] != '.' && readLink(fdDirectory + "/" + entry->d_name) == socketLink) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

} // namespace

std::vector<std::filesystem::path> executablesHoldingConnection(const TcpConnection &connection)
{
    const std::optional<std::string> inode = socketInode(connection);
    if (!inode)
        return {};
    const std::string socketLink = "socket:[" + *inode + "]";
    std::vector<std::filesystem::path> executables;
    DIR *processes = ::opendir("/proc");
    if (processes == nullptr)
        return {};
    while (const dirent *entry = ::readdir(processes)) {
        if (std::strspn(entry->d_name, "0123456789") != std::strlen(entry->d_name))
            continue;
        const std::string processDirectory = std::string("/proc/") + entry->d_name;
        if (holdsSocket(processDirectory, socketLink))
            executables.emplace_back(readLink(processDirectory + "/exe"));
    }
    ::closedir(processes);
    return executables;
}

} // namespace helper::hub
