/*
 * Finds the local process behind a loopback client on Linux. The client's address and port are
 * written the way the kernel's socket tables show them, and the matching row gives the socket
 * inode and uid. A scan of every process's open descriptors then finds which one holds that inode.
 * Other platforms always get nullopt.
 */
#include "net/routing/process_lookup.h"

#include "net/io/socket_table.h"

#if defined(__linux__)
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace tamsk::net {

#if defined(__linux__)

namespace {

// The kernel writes addresses as the raw 32-bit words in host order, in hex.
std::string kernelAddressText(const asio::ip::address &address)
{
    char text[33];
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        std::uint32_t word;
        std::memcpy(&word, bytes.data(), 4);
        std::snprintf(text, sizeof text, "%08X", word);
        return text;
    }
    auto bytes = address.to_v6().to_bytes();
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + 4 * i, 4);
        std::snprintf(text, sizeof text, "%08X", word);
        out += text;
    }
    return out;
}

// The inode and uid of the socket bound to `local` in one /proc/net table.
bool findSocket(const char *table, const std::string &local, unsigned long &inode, std::uint32_t &uid)
{
    bool found = false;
    forEachSocketTableRow(table, [&](const SocketTableRow &row) {
        // A row with inode 0 has no owner to find. Returning true moves on to the next row; false
        // stops at the first match.
        if (row.local != local || row.inode == 0)
            return true;
        inode = row.inode;
        uid = static_cast<std::uint32_t>(row.uid);
        found = true;
        return false;
    });
    return found;
}

std::optional<std::string> ownerExecutable(unsigned long inode)
{
    auto wanted = "socket:[" + std::to_string(inode) + "]";
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::optional<std::string> found;
    while (auto *entry = ::readdir(proc)) {
        // Only numeric entries are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        DIR *fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        char link[64];
        while (auto *fd = ::readdir(fds)) {
            // A socket descriptor links to socket:[inode]. Equal length plus equal bytes makes
            // this an exact match, so a longer inode with the same prefix is not taken.
            auto n = ::readlink((base + "/fd/" + fd->d_name).c_str(), link, sizeof link - 1);
            if (n > 0 && static_cast<std::size_t>(n) == wanted.size() &&
                std::memcmp(link, wanted.data(), wanted.size()) == 0) {
                char exe[4096];
                // When the executable link cannot be read, found stays empty and the scan goes on
                // through the other processes.
                auto size = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
                if (size > 0)
                    found = std::string(exe, static_cast<std::size_t>(size));
                break;
            }
        }
        ::closedir(fds);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::optional<ProcessInfo> findProcess(Network network, const asio::ip::address &sourceIp, std::uint16_t sourcePort)
{
    auto address = normalizeAddress(sourceIp);
    if (!address.is_loopback())
        return std::nullopt; // the owner of a remote client is not on this machine
    char port[8];
    // Ports appear as four upper-case hex digits, so 8080 becomes 1F90.
    std::snprintf(port, sizeof port, "%04X", sourcePort);
    unsigned long inode = 0;
    std::uint32_t uid = 0;
    bool tcp = network == Network::tcp;
    const char *v4Table = tcp ? "/proc/net/tcp" : "/proc/net/udp";
    const char *v6Table = tcp ? "/proc/net/tcp6" : "/proc/net/udp6";
    bool found = false;
    if (address.is_v4()) {
        found = findSocket(v4Table, kernelAddressText(address) + ":" + port, inode, uid);
        // A v4 client of a dual-stack socket appears in the v6 table as a mapped address.
        if (!found)
            found = findSocket(v6Table,
                               kernelAddressText(asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4())) +
                                   ":" + port,
                               inode, uid);
    } else {
        found = findSocket(v6Table, kernelAddressText(address) + ":" + port, inode, uid);
    }
    if (!found)
        return std::nullopt;
    ProcessInfo info;
    info.uid = uid;
    // Without a readable executable, the uid alone is returned, with an empty name and path.
    if (auto path = ownerExecutable(inode)) {
        info.path = *path;
        auto slash = path->rfind('/');
        info.name = slash == std::string::npos ? *path : path->substr(slash + 1);
    }
    return info;
}

#else

std::optional<ProcessInfo> findProcess(Network, const asio::ip::address &, std::uint16_t)
{
    return std::nullopt;
}

#endif

} // namespace tamsk::net
