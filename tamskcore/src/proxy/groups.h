#pragma once

#include "common/json.h"
#include "common/log.h"
#include "common/result.h"
#include "config/core_config.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::proxy {

using ProxyRef = std::shared_ptr<const config::ProxyConfig>;

// The outbounds one connection goes through, decided now.
struct Route
{
    // Outbounds to dial through, first hop first: one for a plain proxy, several for a relay.
    std::vector<ProxyRef> hops;
    // The names passed on the way, from the name asked for down to the last proxy ("Proxy", "Auto", "hk-1").
    std::vector<std::string> path;

    // The same names as a connection record lists them: the proxy used first ("hk-1", "Auto", "Proxy").
    std::vector<std::string> chains() const
    {
        return {path.rbegin(), path.rend()};
    }
};

struct RouteResult
{
    std::optional<Route> route;
    std::string error;
};

// The proxies and groups of the running configuration, with the user's selections and the delay results
// that url-test, fallback and load-balance groups choose by. Built once per loaded configuration; the
// data plane resolves names through it for every connection and feeds delay results back. All members
// are safe to call from any thread.
class GroupModel
{
public:
    // `providerProxies` are the proxies loaded from the configuration's proxy providers (ProxyConfig::provider
    // names the provider). `defaultTestUrl` is the delay-test address of groups without their own. The
    // configuration's own proxies are shared with it rather than copied.
    GroupModel(std::shared_ptr<const config::CoreConfig> config, std::vector<config::ProxyConfig> providerProxies,
               std::string defaultTestUrl);

    // Every proxy and group name in the order the core reports them: built-in outbounds, the profile's
    // proxies, provider proxies, groups, and the built-in GLOBAL group.
    const std::vector<std::string> &names() const
    {
        return order_;
    }
    ProxyRef proxy(std::string_view name) const;
    const config::GroupConfig *group(std::string_view name) const;
    std::vector<std::string> members(std::string_view group) const;
    // Problems met while building (a provider proxy whose name is taken, ...), for the log.
    const std::vector<std::string> &warnings() const
    {
        return warnings_;
    }

    // The concrete outbounds a connection to `name` (a proxy or group) uses now. `affinityKey` spreads the
    // connections of a load-balance group: the destination host, or source and destination for sticky
    // sessions; empty picks the first usable member.
    RouteResult resolve(std::string_view name, std::string_view affinityKey = {});

    // The user's choice of a member: the selection of a select group, the fixed member of a url-test or
    // fallback group (kept while it answers).
    Result<void> select(std::string_view group, std::string_view member);
    // Selections remembered by the application; entries for groups or members that are gone are skipped
    // and returned as notes.
    std::vector<std::string> applySelections(const std::vector<std::pair<std::string, std::string>> &selections);
    // The member a group uses now (empty for load-balance and relay groups, which have no single one).
    std::string current(std::string_view group);

    // Where a url-test or fallback group says that it left a line whose delay test failed, for the next one.
    void setLog(LogSink log);

    // A delay-test result: `delayMs` above 0 is the measured delay, 0 or below a failure.
    void recordDelay(std::string_view name, std::string_view url, int delayMs);
    std::optional<int> lastDelay(std::string_view name, std::string_view url) const;

    const std::string &defaultTestUrl() const
    {
        return defaultTestUrl_;
    }
    // The group's own delay-test address, else the default.
    std::string testUrlOf(std::string_view group) const;

    // The getProxies reply as JSON text: {"proxies": {name: proxy or group}, "all": [names]}. Written in time
    // linear in its length, with no lock held: routing goes on meanwhile.
    std::string proxiesText();
    // For tests: runs while proxiesText writes, to hold it there.
    void whileWritingProxiesText(std::function<void()> hook)
    {
        whileWritingProxiesText_ = std::move(hook);
    }

private:
    struct GroupState
    {
        config::GroupConfig config;
        std::vector<std::string> members; // fixed once the model is built
        // Both are empty or a member (checked when set), so routing needs no search of the members.
        std::string chosen;   // select: the selection; url-test and fallback: the fixed member
        std::string lastPick; // url-test: the member in use, kept within the tolerance
        std::size_t nextRoundRobin = 0;
        // url-test and fallback: the member picked at stateVersion_ `pickedAt`.
        std::string picked;
        std::uint64_t pickedAt = ~std::uint64_t{0};
    };

    void addProxy(ProxyRef proxy);
    void buildGroups(const config::CoreConfig &config);
    void writeProxiesText();
    std::vector<std::string> membersInUse();
    std::vector<std::string> membersOf(const config::GroupConfig &group,
                                       const std::vector<std::string> &providerProxyNames,
                                       const std::vector<std::string> &allProxyNames);

    bool resolveInto(std::string_view name, std::string_view affinityKey, Route &route, std::string &error, int depth);
    std::string pick(GroupState &group, std::string_view affinityKey, int depth);
    std::string pickUrlTest(GroupState &group, int depth);
    std::string pickFallback(GroupState &group, int depth);
    std::string pickLoadBalance(GroupState &group, std::string_view affinityKey, int depth);
    void tellLeft(const GroupState &group, const std::string &left, int depth);
    std::optional<int> delayOf(std::string_view name, const std::string &url, int depth);
    bool alive(std::string_view name, const std::string &url, int depth);

    mutable std::mutex mutex_;
    std::string defaultTestUrl_;
    std::map<std::string, ProxyRef, std::less<>> proxies_;
    std::map<std::string, GroupState, std::less<>> groups_;
    std::vector<std::string> order_;
    std::vector<std::string> warnings_;
    std::map<std::string, std::map<std::string, int>, std::less<>> delays_; // name -> test URL -> delay
    // The getProxies text cut before each group's member in use: one piece more than groups.
    std::vector<std::string> proxiesText_;
    std::vector<GroupState *> proxiesTextGroups_;
    // What the groups' picks depend on (selections, delays, url-test picks) changed this many times.
    std::uint64_t stateVersion_ = 0;
    std::function<void()> whileWritingProxiesText_;
    LogSink log_;
};

} // namespace tamsk::proxy
