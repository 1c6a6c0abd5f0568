/*
 * Builds, installs and removes the policy rules and routes that send traffic into the TUN device,
 * and keeps a JSON record of them on disk. plan turns the route-address prefixes into routes in
 * tunRouteTable and adds three rules for each family that got a route. install adds routes, then
 * rules, and takes back what succeeded when one fails. cleanUpLeftovers ignores the record's
 * content: it removes the fixed rules of both families and flushes the table.
 */
#include "net/tun/tun_routes.h"

#include "common/file_access.h"

#include <stdexcept>

namespace tamsk::net {

namespace {
constexpr std::uint32_t mainTable = 254; // the system's main routing table

// Our rules of one family, in the order they are looked at.
std::vector<netlink::Rule> rulesOf(bool v6)
{
    // Priorities 9000, 9001 and 9002: marked packets look up the main table, marked packets that
    // found nothing there meet an unreachable rule, and all other packets look up tunRouteTable.
    return {{v6, tunRulePriority, mainTable, tunSocketMark},
            {v6, tunRulePriority + 1, 0, tunSocketMark, true},
            {v6, tunRulePriority + 2, tunRouteTable, 0}};
}

} // namespace

TunRoutes TunRoutes::plan(int interfaceIndex, bool ipv6, const std::vector<std::string> &routeAddress)
{
    TunRoutes plan;
    std::vector<netlink::Prefix> prefixes;
    // One unreadable text makes the whole plan throw; an IPv6 prefix without `ipv6` is dropped
    // without a word.
    for (const auto &text : routeAddress) {
        auto prefix = netlink::Prefix::parse(text);
        if (!prefix)
            throw std::invalid_argument("route-address " + text + " is not an address or a prefix");
        if (prefix->address.is_v4() || ipv6)
            prefixes.push_back(*prefix);
    }
    // The defaults apply only to an empty list, so a list of IPv6 prefixes with `ipv6` off gives
    // no routes and no rules at all.
    if (routeAddress.empty()) {
        prefixes.push_back({asio::ip::address_v4::any(), 0});
        if (ipv6)
            prefixes.push_back({asio::ip::address_v6::any(), 0});
    }
    bool v4 = false;
    bool v6 = false;
    // v4 and v6 record which families have at least one route, so rules are added only for those.
    for (const auto &prefix : prefixes) {
        plan.routes.push_back({prefix, tunRouteTable, interfaceIndex});
        (prefix.address.is_v4() ? v4 : v6) = true;
    }
    for (const bool family6 : {false, true}) {
        if (!(family6 ? v6 : v4))
            continue;
        const auto rules = rulesOf(family6);
        plan.rules.insert(plan.rules.end(), rules.begin(), rules.end());
    }
    return plan;
}

void TunRoutes::install() const
{
    // Only what succeeded is collected, so the rollback removes exactly that.
    TunRoutes added;
    try {
        for (const auto &route : routes) {
            netlink::addRoute(route);
            added.routes.push_back(route);
        }
        for (const auto &rule : rules) {
            netlink::addRule(rule);
            added.rules.push_back(rule);
        }
    } catch (...) {
        // remove swallows its own errors, so the first failure is the one rethrown.
        added.remove();
        throw;
    }
}

void TunRoutes::remove() const
{
    // Rules first: from then on nothing is sent into the table being emptied.
    for (const auto &rule : rules) {
        // Each removal's error is ignored so that one missing rule or route does not keep the rest
        // in place.
        try {
            netlink::removeRule(rule);
        } catch (const std::exception &) {
        }
    }
    for (const auto &route : routes) {
        try {
            netlink::removeRoute(route);
        } catch (const std::exception &) {
        }
    }
}

nlohmann::json TunRoutes::toJson() const
{
    auto json = nlohmann::json::object();
    json["table"] = tunRouteTable;
    auto &ruleList = json["rules"] = nlohmann::json::array();
    for (const auto &rule : rules)
        ruleList.push_back({{"v6", rule.v6},
                            {"priority", rule.priority},
                            {"table", rule.table},
                            {"fwmark", rule.fwmark},
                            {"unreachable", rule.unreachable}});
    auto &routeList = json["routes"] = nlohmann::json::array();
    for (const auto &route : routes)
        routeList.push_back({{"prefix", route.prefix.toString()}, {"table", route.table}});
    return json;
}

void TunRouteRecord::write(const TunRoutes &routes) const
{
    // The file holds toJson's output; cleanUpLeftovers only checks that it exists.
    fs::replaceFileAtomically(file_, routes.toJson().dump());
}

void TunRouteRecord::erase() const
{
    std::error_code ignored;
    // With an error_code, a file already gone is not reported.
    std::filesystem::remove(file_, ignored);
}

bool TunRouteRecord::cleanUpLeftovers() const
{
    std::error_code error;
    // An error while checking counts as no record, and nothing is cleaned.
    if (!std::filesystem::exists(file_, error))
        return false;
    TunRoutes ours;
    for (const bool v6 : {false, true}) {
        const auto rules = rulesOf(v6);
        ours.rules.insert(ours.rules.end(), rules.begin(), rules.end());
    }
    // Rules go first, as in remove, and then each family's table is flushed.
    ours.remove();
    for (const bool v6 : {false, true}) {
        try {
            netlink::flushTable(v6, tunRouteTable);
        } catch (const std::exception &) {
            // Nothing of ours is left to remove in that family (or no right to): the record goes all the same.
        }
    }
    erase();
    return true;
}

} // namespace tamsk::net
