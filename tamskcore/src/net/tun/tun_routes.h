#pragma once

#include "net/tun/netlink.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tamsk::net {

// Our own routing table, firewall mark and rule priorities. The core's sockets carry the mark (see
// socket_mark.h) and keep the main table, and only it: where the main table has no route (an offline machine)
// their lookup ends, rather than falling through into the device and back to the core. Everything else looks up
// our table, which leads into the device.
inline constexpr std::uint32_t tunRouteTable = 7235;
inline constexpr std::uint32_t tunSocketMark = 0x7235;
inline constexpr std::uint32_t tunRulePriority = 9000; // and the next two

// The routes and rules that send the machine's traffic into the device.
struct TunRoutes
{
    std::vector<netlink::Rule> rules;
    std::vector<netlink::Route> routes;

    // All IPv4 (and IPv6 with `ipv6`) when `routeAddress` is empty, else those prefixes (the wrong family
    // left out); a prefix that does not read is a fault.
    static TunRoutes plan(int interfaceIndex, bool ipv6, const std::vector<std::string> &routeAddress);

    // Adds everything, or nothing: what was added before a failure is removed again.
    void install() const;
    void remove() const;

    // What the record shows (for a person reading it; cleaning up does not trust it).
    nlohmann::json toJson() const;
};

// Where a running TUN records what it changed, so that the next start can undo what a killed core left.
class TunRouteRecord
{
public:
    explicit TunRouteRecord(std::filesystem::path file) : file_(std::move(file)) {}

    void write(const TunRoutes &routes) const;
    void erase() const;
    // When a previous run left its record: removes our rules (our priorities, mark and table only, whatever the
    // record says, since the file is writable by the user the privileged core serves) and empties our table.
    // True when there was a record.
    bool cleanUpLeftovers() const;

private:
    std::filesystem::path file_;
};

} // namespace tamsk::net
