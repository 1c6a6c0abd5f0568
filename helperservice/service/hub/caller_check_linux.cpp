/*
 * The Linux side of the caller check. Accounts are uids in decimal, and a connection's owner is
 * only the user recorded for the local socket. userMayUseTheCore parses the uid and lets uid 0
 * through. Otherwise it looks up the group's gid and the account's name and primary gid, then asks
 * getgrouplist for every group the account belongs to.
 */
#include "caller_check.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace helper::hub {

namespace {

struct Account
{
    std::string name;
    gid_t group = 0;
};

std::optional<Account> accountOf(uid_t uid)
{
    // If the passwd entry's strings do not fit in 16 KiB, getpwuid_r fails and the account is
    // reported as unknown.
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
    // An empty group name is refused before any lookup. A missing group, or a lookup error, also
    // gives nothing.
    if (name.empty() || ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return entry.gr_gid;
}

std::optional<uid_t> parseUid(const std::string &text)
{
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    // The whole text must be digits that fit uid_t. "", "12a" and "-1" are all refused.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return uid;
}

} // namespace

std::optional<std::string> connectionOwner(const ClientConnection &connection)
{
    // The TCP part is ignored, so a TCP connection always names nobody here.
    return connection.localSocketUser;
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
    // Root is allowed before any lookup, even when the group does not exist.
    if (isSuperuser(user))
        return true;
    const std::optional<gid_t> allowed = groupNamed(group);
    const std::optional<Account> account = accountOf(*uid);
    if (!allowed || !account)
        return false;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // getgrouplist returns -1 when the array is too small and writes the needed count. The loop
    // grows the array to that count and tries again.
    while (::getgrouplist(account->name.c_str(), account->group, groups.data(), &count) < 0) {
        // If the count did not rise, the failure was not for lack of room, and retrying would loop
        // forever.
        if (count <= static_cast<int>(groups.size()))
            return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    // Only the first `count` entries were filled.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), *allowed) != groups.end();
}

bool isSuperuser(const std::string &user)
{
    return parseUid(user) == uid_t{0};
}

} // namespace helper::hub
