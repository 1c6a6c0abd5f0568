/*
 * Holds the proxies and groups of one configuration and resolves a name to a route by walking
 * groups down to proxies. The constructor registers the built-in outbounds, the configured proxies
 * and the provider proxies whose names are free; `buildGroups` then works out each group's members
 * and adds the global group when the configuration has none. `resolve`, `select`, `current`,
 * `recordDelay` and `lastDelay` take `mutex_` and share the recorded delays, the chosen members
 * and `stateVersion_`. Every selection, recorded delay or changed url-test pick bumps
 * `stateVersion_`, and url-test and fallback picks are cached against it.
 */
#include "proxy/groups.h"

#include "common/text.h"
#include "config/name_filter.h"
#include "config/names.h"

#include <algorithm>
#include <set>

namespace tamsk::proxy {
namespace {

// Groups nest through their members; a configuration is checked for loops when it is loaded, this
// bound only keeps a damaged one from recursing without end.
constexpr int maxNesting = 32;

// 64-bit FNV-1a over `a`, a zero byte and `b`; the separator keeps ("ab", "c") and ("a", "bc")
// from hashing the same.
std::uint64_t fnv1a(std::string_view a, std::string_view b)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(a);
    mix(std::string_view("\0", 1));
    mix(b);
    return hash;
}

// Keeps the first occurrence of each name, in the order names arrive.
void appendUnique(std::vector<std::string> &list, std::set<std::string, std::less<>> &seen, const std::string &name)
{
    if (seen.insert(name).second)
        list.push_back(name);
}

// DIRECT, REJECT and REJECT-DROP get their own kinds, and any other built-in name becomes Pass.
// All of them allow UDP, and `raw` holds only the name.
config::ProxyConfig builtIn(std::string_view name)
{
    config::ProxyConfig proxy;
    proxy.name = std::string(name);
    proxy.udp = true;
    if (name == "DIRECT")
        proxy.kind = config::ProxyKind::Direct;
    else if (name == "REJECT")
        proxy.kind = config::ProxyKind::Reject;
    else if (name == "REJECT-DROP")
        proxy.kind = config::ProxyKind::RejectDrop;
    else
        proxy.kind = config::ProxyKind::Pass;
    proxy.raw = Json{{"name", proxy.name}};
    return proxy;
}

} // namespace

GroupModel::GroupModel(std::shared_ptr<const config::CoreConfig> shared,
                       std::vector<config::ProxyConfig> providerProxies, std::string defaultTestUrl)
    : defaultTestUrl_(std::move(defaultTestUrl))
{
    const auto &config = *shared;
    for (auto name : config::builtInOutbounds)
        addProxy(std::make_shared<const config::ProxyConfig>(builtIn(name)));
    for (auto &proxy : config::sharedProxies(shared))
        addProxy(std::move(proxy));

    std::set<std::string, std::less<>> groupNames;
    for (const auto &group : config.groups)
        groupNames.insert(group.name);
    for (auto &proxy : providerProxies) {
        // A provider proxy whose name is already a proxy, a configured group or the global group
        // name is dropped with a warning, so names stay unique across proxies and groups.
        if (proxies_.contains(proxy.name) || groupNames.contains(proxy.name) || proxy.name == config::globalGroupName) {
            warnings_.push_back("proxy " + inQuotes(proxy.name) + " of provider " + inQuotes(proxy.provider) +
                                " is left out: the name is already taken");
            continue;
        }
        addProxy(std::make_shared<const config::ProxyConfig>(std::move(proxy)));
    }
    // `buildGroups` reads `order_` and `proxies_`, so it must run after every proxy has been
    // added.
    buildGroups(config);
    writeProxiesText();
}

void GroupModel::addProxy(ProxyRef proxy)
{
    order_.push_back(proxy->name);
    proxies_.emplace(proxy->name, std::move(proxy));
}

// Members are the group's listed proxies first, in their order and unfiltered, then proxies of
// providers named in `use` that pass the filter, then, with `includeAllProxies`, every
// non-built-in proxy that passes it, with duplicates dropped. For example, proxies [A] and use
// [p], where provider p holds A and B, give [A, B].
std::vector<std::string> GroupModel::membersOf(const config::GroupConfig &group,
                                               const std::vector<std::string> &providerProxyNames,
                                               const std::vector<std::string> &allProxyNames)
{
    std::vector<std::string> members;
    std::set<std::string, std::less<>> seen;
    for (const auto &name : group.proxies)
        appendUnique(members, seen, name);
    if (group.use.empty() && !group.includeAllProxies)
        return members;
    const config::NameFilter filter(group.filter, group.excludeFilter);
    for (const auto &name : providerProxyNames) {
        // `at` cannot miss here, because every name in `providerProxyNames` was taken from
        // `proxies_`.
        const auto &provider = proxies_.at(name)->provider;
        if (std::find(group.use.begin(), group.use.end(), provider) != group.use.end() && filter.keeps(name))
            appendUnique(members, seen, name);
    }
    if (group.includeAllProxies)
        for (const auto &name : allProxyNames)
            if (filter.keeps(name))
                appendUnique(members, seen, name);
    return members;
}

void GroupModel::buildGroups(const config::CoreConfig &config)
{
    std::vector<std::string> providerProxyNames;
    std::vector<std::string> allProxyNames;
    for (const auto &name : order_) {
        const auto &proxy = proxies_.at(name);
        // Built-ins are left out of both lists, so `includeAllProxies` never adds DIRECT or
        // REJECT. Groups are not yet in `order_`, so the lists hold proxies only.
        if (config::isBuiltInOutbound(name))
            continue;
        allProxyNames.push_back(name);
        if (!proxy->provider.empty())
            providerProxyNames.push_back(name);
    }

    std::vector<std::string> groupOrder;
    for (const auto &group : config.groups) {
        GroupState state;
        state.config = group;
        state.members = membersOf(group, providerProxyNames, allProxyNames);
        groups_.emplace(group.name, std::move(state));
        groupOrder.push_back(group.name);
    }

    // The global group is a Select group over every configured group in order, then every proxy,
    // then DIRECT and REJECT unless already listed.
    if (!groups_.contains(config::globalGroupName)) {
        GroupState global;
        global.config.name = std::string(config::globalGroupName);
        global.config.kind = config::GroupKind::Select;
        std::set<std::string, std::less<>> seen;
        for (const auto &name : groupOrder)
            appendUnique(global.members, seen, name);
        for (const auto &name : allProxyNames)
            appendUnique(global.members, seen, name);
        appendUnique(global.members, seen, "DIRECT");
        appendUnique(global.members, seen, "REJECT");
        groups_.emplace(global.config.name, std::move(global));
        groupOrder.emplace_back(config::globalGroupName);
    }
    // Group names go after the proxies, so `order_` lists proxies first and then groups; this must
    // come after the scan above, which expects only proxies.
    order_.insert(order_.end(), groupOrder.begin(), groupOrder.end());
}

ProxyRef GroupModel::proxy(std::string_view name) const
{
    const auto it = proxies_.find(name);
    return it == proxies_.end() ? nullptr : it->second;
}

const config::GroupConfig *GroupModel::group(std::string_view name) const
{
    const auto it = groups_.find(name);
    return it == groups_.end() ? nullptr : &it->second.config;
}

std::vector<std::string> GroupModel::members(std::string_view group) const
{
    const auto it = groups_.find(group);
    return it == groups_.end() ? std::vector<std::string>{} : it->second.members;
}

std::string GroupModel::testUrlOf(std::string_view group) const
{
    const auto it = groups_.find(group);
    if (it == groups_.end() || it->second.config.url.empty())
        return defaultTestUrl_;
    return it->second.config.url;
}

// The whole walk holds the lock, so the picks it makes and the state it updates stay consistent.
// On failure the partial route is dropped and only the error is returned.
RouteResult GroupModel::resolve(std::string_view name, std::string_view affinityKey)
{
    std::lock_guard lock(mutex_);
    Route route;
    std::string error;
    if (!resolveInto(name, affinityKey, route, error, 0))
        return {std::nullopt, std::move(error)};
    return {std::move(route), {}};
}

// `route.path` records every name visited, groups included, while `hops` collects only proxies. A
// Relay resolves each member in turn, appending its hops to form a chain; any other group resolves
// the one member it picks.
bool GroupModel::resolveInto(std::string_view name, std::string_view affinityKey, Route &route, std::string &error,
                             int depth)
{
    if (depth > maxNesting) {
        error = "groups nest deeper than " + std::to_string(maxNesting) + " levels at " + inQuotes(name);
        return false;
    }
    route.path.emplace_back(name);
    // Proxies are looked up before groups, so a name that is both resolves as a proxy.
    if (auto proxy = proxies_.find(name); proxy != proxies_.end()) {
        route.hops.push_back(proxy->second);
        return true;
    }
    const auto found = groups_.find(name);
    if (found == groups_.end()) {
        error = inQuotes(name) + " is neither a proxy nor a group";
        return false;
    }
    GroupState &group = found->second;
    if (group.members.empty()) {
        error = "group " + inQuotes(name) + " has no members";
        return false;
    }
    if (group.config.kind == config::GroupKind::Relay) {
        for (const auto &member : group.members)
            if (!resolveInto(member, affinityKey, route, error, depth + 1))
                return false;
        return true;
    }
    return resolveInto(pick(group, affinityKey, depth), affinityKey, route, error, depth + 1);
}

std::string GroupModel::pick(GroupState &group, std::string_view affinityKey, int depth)
{
    switch (group.config.kind) {
    case config::GroupKind::Select: {
        // A Select group uses the user's choice, or its first member until one is made.
        if (!group.chosen.empty())
            return group.chosen;
        return group.members.front();
    }
    case config::GroupKind::UrlTest:
    case config::GroupKind::Fallback:
        // Worked out again only after a selection, a delay or a url-test pick changed: the scan of a large group's
        // members ran for every connection routed through it and every getProxies, under the lock routing takes.
        if (group.pickedAt != stateVersion_) {
            // The previous pick is kept aside to see whether the new one differs. `pickedAt` is
            // set after the pick, so the bump `pickUrlTest` makes on a change does not invalidate
            // the result just cached.
            auto before = std::move(group.picked);
            group.picked = group.config.kind == config::GroupKind::UrlTest ? pickUrlTest(group, depth)
                                                                           : pickFallback(group, depth);
            group.pickedAt = stateVersion_;
            if (!before.empty() && before != group.picked)
                tellLeft(group, before, depth);
        }
        return group.picked;
    case config::GroupKind::LoadBalance:
        return pickLoadBalance(group, affinityKey, depth);
    case config::GroupKind::Relay:
        break;
    }
    // Relay groups are picked member by member in `resolveInto`; here they fall back to the first
    // member.
    return group.members.front();
}

// The user's choice wins while it is alive, and untested counts as alive. Otherwise the fastest
// member with a positive delay is taken, ties going to the earlier one; with none tested, the last
// pick or the first member stays.
std::string GroupModel::pickUrlTest(GroupState &group, int depth)
{
    const auto url = testUrlOf(group.config.name);
    const auto &members = group.members;
    if (!group.chosen.empty() && alive(group.chosen, url, depth))
        return group.chosen;

    std::string fastest;
    int fastestDelay = 0;
    for (const auto &member : members) {
        const auto delay = delayOf(member, url, depth);
        if (delay && *delay > 0 && (fastest.empty() || *delay < fastestDelay)) {
            fastest = member;
            fastestDelay = *delay;
        }
    }
    if (fastest.empty())
        return group.lastPick.empty() ? members.front() : group.lastPick;
    // Stay on the member in use while it is within the tolerance of the fastest, so that connections
    // do not hop between members of nearly the same delay.
    if (!group.lastPick.empty()) {
        // For example, with the fastest at 100 ms and a tolerance of 50, a last pick at 140 ms
        // stays; at 160 ms the group moves to the fastest.
        const auto current = delayOf(group.lastPick, url, depth);
        if (current && *current > 0 && *current <= fastestDelay + group.config.toleranceMs)
            return group.lastPick;
    }
    if (group.lastPick != fastest) {
        group.lastPick = fastest;
        // A changed pick bumps the version, so other groups' cached picks that depend on this one
        // are worked out again.
        ++stateVersion_;
    }
    return fastest;
}

// The user's choice is kept while alive; otherwise the first alive member in order is used, and
// the first member when none is alive.
std::string GroupModel::pickFallback(GroupState &group, int depth)
{
    const auto url = testUrlOf(group.config.name);
    const auto &members = group.members;
    if (!group.chosen.empty() && alive(group.chosen, url, depth))
        return group.chosen;
    for (const auto &member : members)
        if (alive(member, url, depth))
            return member;
    return members.front();
}

std::string GroupModel::pickLoadBalance(GroupState &group, std::string_view affinityKey, int depth)
{
    const auto url = testUrlOf(group.config.name);
    std::vector<const std::string *> usable;
    for (const auto &member : group.members)
        if (alive(member, url, depth))
            usable.push_back(&member);
    // When every member failed its test, all of them are used rather than none.
    if (usable.empty())
        for (const auto &member : group.members)
            usable.push_back(&member);

    if (group.config.strategy == config::LoadBalanceStrategy::RoundRobin)
        return *usable[group.nextRoundRobin++ % usable.size()];
    if (affinityKey.empty())
        return *usable.front();
    // Rendezvous hashing: a key keeps its member when other members come and go.
    const std::string *best = usable.front();
    std::uint64_t bestScore = 0;
    for (const auto *member : usable) {
        const auto score = fnv1a(affinityKey, *member);
        // The first member sets the baseline whatever its score; after that only a strictly higher
        // score replaces it, so ties go to the earlier member.
        if (member == usable.front() || score > bestScore) {
            best = member;
            bestScore = score;
        }
    }
    return *best;
}

// Traffic that moves to another line because its own died is worth a line in the log; a move to a faster line or
// to the user's choice is not.
void GroupModel::tellLeft(const GroupState &group, const std::string &left, int depth)
{
    // Nothing is logged without a sink, or when the member left behind is untested or still has a
    // positive delay.
    if (!log_)
        return;
    const auto delay = delayOf(left, testUrlOf(group.config.name), depth);
    if (delay && *delay <= 0)
        log_(config::LogLevel::Info,
             "[Group] " + group.config.name + ": " + left + " failed its delay test; now using " + group.picked);
}

// A recorded delay for the name and URL comes first. Otherwise an unknown name, an empty or Relay
// group, or a nesting deeper than `maxNesting` gives nullopt.
std::optional<int> GroupModel::delayOf(std::string_view name, const std::string &url, int depth)
{
    if (const auto byName = delays_.find(name); byName != delays_.end()) {
        if (const auto byUrl = byName->second.find(url); byUrl != byName->second.end())
            return byUrl->second;
    }
    // A member that is itself a group answers with the delay of the member it uses.
    const auto found = groups_.find(name);
    if (found == groups_.end() || depth > maxNesting || found->second.members.empty() ||
        found->second.config.kind == config::GroupKind::Relay)
        return std::nullopt;
    // Asking a nested group runs its `pick`, which may refresh that group's cached pick and last
    // pick.
    return delayOf(pick(found->second, {}, depth + 1), url, depth + 1);
}

bool GroupModel::alive(std::string_view name, const std::string &url, int depth)
{
    const auto delay = delayOf(name, url, depth);
    return !delay || *delay > 0; // untested members count as alive until a test fails
}

// Unknown groups, Load Balance and Relay groups, and names outside the group's members are
// refused. For url-test and fallback groups the choice is preferred only while it stays alive.
Result<void> GroupModel::select(std::string_view groupName, std::string_view member)
{
    std::lock_guard lock(mutex_);
    const auto found = groups_.find(groupName);
    if (found == groups_.end())
        return failure("there is no group " + inQuotes(groupName));
    GroupState &group = found->second;
    if (group.config.kind == config::GroupKind::LoadBalance || group.config.kind == config::GroupKind::Relay)
        return failure("group " + inQuotes(groupName) + " (" + std::string(config::groupTypeWord(group.config.kind)) +
                       ") chooses its members itself and takes no selection");
    if (std::find(group.members.begin(), group.members.end(), member) == group.members.end())
        return failure(inQuotes(member) + " is not a member of group " + inQuotes(groupName));
    group.chosen = std::string(member);
    // The bump makes cached url-test and fallback picks, including those of groups nesting this
    // one, be worked out again.
    ++stateVersion_;
    return {};
}

// Selections run in order, so a later one for the same group replaces an earlier one; each refused
// one becomes a note instead of stopping the rest.
std::vector<std::string> GroupModel::applySelections(const std::vector<std::pair<std::string, std::string>> &selections)
{
    std::vector<std::string> notes;
    for (const auto &[group, member] : selections)
        if (auto selected = select(group, member); !selected)
            notes.push_back("remembered selection skipped: " + selected.fault());
    return notes;
}

// Gives an empty string for unknown or empty groups and for Load Balance and Relay groups, which
// have no single current member. Otherwise the pick it runs can update cached picks like routing
// does.
std::string GroupModel::current(std::string_view groupName)
{
    std::lock_guard lock(mutex_);
    const auto found = groups_.find(groupName);
    if (found == groups_.end() || found->second.members.empty())
        return {};
    const auto kind = found->second.config.kind;
    if (kind == config::GroupKind::LoadBalance || kind == config::GroupKind::Relay)
        return {};
    return pick(found->second, {}, 0);
}

void GroupModel::setLog(LogSink log)
{
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

void GroupModel::recordDelay(std::string_view name, std::string_view url, int delayMs)
{
    std::lock_guard lock(mutex_);
    auto &byUrl = delays_[std::string(name)];
    // A delay of zero or less is stored as -1, which `alive` and `tellLeft` read as a failed test.
    byUrl[std::string(url)] = delayMs > 0 ? delayMs : -1;
    ++stateVersion_;
}

// Only a delay recorded for the name itself is returned; unlike `delayOf`, a group does not answer
// with its member's delay.
std::optional<int> GroupModel::lastDelay(std::string_view name, std::string_view url) const
{
    std::lock_guard lock(mutex_);
    const auto byName = delays_.find(name);
    if (byName == delays_.end())
        return std::nullopt;
    const auto byUrl = byName->second.find(std::string(url));
    if (byUrl == byName->second.end())
        return std::nullopt;
    return byUrl->second;
}

} // namespace tamsk::proxy
