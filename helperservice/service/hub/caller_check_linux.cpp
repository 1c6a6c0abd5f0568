#include "caller_check.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace helper::hub {

namespace {

// Asks the kernel for the one TCP socket whose local end is the connection's peer and whose remote
// end is the service (an exact lookup over sock_diag, not a walk of /proc/net/tcp: that walk runs in pieces
// and skips sockets while others come and go, which refused callers on a busy machine). A client on
// an IPv6 socket that reached our IPv4 port sits in the same table under its IPv4 four-tuple, so one
// lookup finds it too. Only a socket that a process still holds counts (inode not 0): one in its
// closing states after the process let go of it is reported with uid 0, which would name root.
std::optional<uid_t> ownerOfTcpSocket(const TcpConnection &connection)
{
    const int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (channel < 0)
        return std::nullopt;
    struct Request
    {
        nlmsghdr header;
        inet_diag_req_v2 query;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.query.sdiag_family = AF_INET;
    request.query.sdiag_protocol = IPPROTO_TCP;
    request.query.idiag_states = ~0u;
    request.query.id.idiag_sport = htons(connection.peerPort);
    request.query.id.idiag_dport = htons(connection.localPort);
    std::memcpy(&request.query.id.idiag_src[0], connection.peerAddress.data(), 4);
    std::memcpy(&request.query.id.idiag_dst[0], connection.localAddress.data(), 4);
    request.query.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(channel, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        alignas(nlmsghdr) std::array<char, 8192> reply{};
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received =
            ::recvfrom(channel, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&sender), &senderSize);
        const auto *message = reinterpret_cast<const nlmsghdr *>(reply.data());
        // Any local process may send to a netlink port: only the kernel's answer counts.
        if (received > 0 && sender.nl_pid == 0 && NLMSG_OK(message, static_cast<unsigned>(received)) &&
            message->nlmsg_type == SOCK_DIAG_BY_FAMILY && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto *socketInfo = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
            if (socketInfo->idiag_inode != 0)
                owner = socketInfo->idiag_uid;
        }
    }
    ::close(channel);
    return owner;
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
    const std::optional<uid_t> owner = ownerOfTcpSocket(connection);
    if (!owner)
        return std::nullopt;
    return std::to_string(*owner);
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
