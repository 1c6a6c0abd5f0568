#include "caller_check.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace helper::hub {

namespace {

// /proc/net/tcp prints each 32-bit word of an address as the raw network-order bytes read as one
// host-order number, then the port.
template <std::size_t Size>
std::string procNetAddress(const std::array<std::uint8_t, Size> &address, std::uint16_t port)
{
    std::string text;
    for (std::size_t offset = 0; offset < Size; offset += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, address.data() + offset, sizeof word);
        std::array<char, 9> hex{};
        std::snprintf(hex.data(), hex.size(), "%08X", word);
        text += hex.data();
    }
    std::array<char, 6> portText{};
    std::snprintf(portText.data(), portText.size(), ":%04X", port);
    return text + portText.data();
}

// The same IPv4 address as an IPv6 client socket sees it: ::ffff:a.b.c.d.
std::array<std::uint8_t, 16> v4Mapped(const std::array<std::uint8_t, 4> &address)
{
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::copy(address.begin(), address.end(), mapped.begin() + 12);
    return mapped;
}

// The owners of the sockets in one table whose local end is `clientEnd` and whose remote end is
// `serviceEnd`. Only sockets that a process still holds count (inode not 0): a socket in its closing
// states after the process let go of it is listed with uid 0, which would name root.
void collectOwners(const char *tablePath, const std::string &clientEnd, const std::string &serviceEnd,
                   std::vector<std::string> &owners)
{
    std::ifstream table(tablePath);
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (local == clientEnd && remote == serviceEnd && inode != "0")
            owners.push_back(uid);
    }
}

struct Account
{
    std::string name;
    gid_t group = 0;
};

std::optional<Account> accountOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return Account{entry.pw_name, entry.pw_gid};
}

std::optional<gid_t> groupNamed(const std::string &name)
{
    std::vector<char> buffer(65536);
    group entry{};
    group *found = nullptr;
    if (name.empty() || ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return entry.gr_gid;
}

std::optional<uid_t> parseUid(const std::string &text)
{
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return uid;
}

} // namespace

std::optional<std::string> connectionOwner(const TcpConnection &connection)
{
    std::vector<std::string> owners;
    collectOwners("/proc/net/tcp", procNetAddress(connection.peerAddress, connection.peerPort),
                  procNetAddress(connection.localAddress, connection.localPort), owners);
    collectOwners("/proc/net/tcp6", procNetAddress(v4Mapped(connection.peerAddress), connection.peerPort),
                  procNetAddress(v4Mapped(connection.localAddress), connection.localPort), owners);
    // One four-tuple names one socket; anything else is not an answer.
    if (owners.size() != 1 || !parseUid(owners.front()))
        return std::nullopt;
    return owners.front();
}

std::optional<std::string> currentProcessUser()
{
    return std::to_string(::geteuid());
}

bool userMayUseTheCore(const std::string &user, const std::string &group)
{
    const std::optional<uid_t> uid = parseUid(user);
    if (!uid)
        return false;
    if (*uid == 0)
        return true;
    const std::optional<gid_t> allowed = groupNamed(group);
    const std::optional<Account> account = accountOf(*uid);
    if (!allowed || !account)
        return false;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(account->name.c_str(), account->group, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()))
            return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), *allowed) != groups.end();
}

} // namespace helper::hub
