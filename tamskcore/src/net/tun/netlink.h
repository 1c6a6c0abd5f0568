#pragma once

#include "net/io/asio_types.h"

#include <cstdint>
#include <optional>
#include <string>

// The routing changes TUN mode makes, through rtnetlink (Linux).
namespace tamsk::net::netlink {

struct Prefix
{
    asio::ip::address address;
    unsigned length = 0;

    std::string toString() const;
    // "10.0.0.0/8", "fd00::/8" or a bare address (a host route); nullopt for anything else.
    static std::optional<Prefix> parse(std::string_view text);
    bool contains(const asio::ip::address &address) const;
};

// A policy rule: packets (of the rule's family) with `fwmark` (when set), or all packets, look up `table`, or with
// `unreachable` find no route at all (their lookup ends there).
struct Rule
{
    bool v6 = false;
    std::uint32_t priority = 0;
    std::uint32_t table = 0;
    std::uint32_t fwmark = 0; // 0: every packet
    bool unreachable = false;
};

// A route of `prefix` through the interface `interfaceIndex` in `table`.
struct Route
{
    Prefix prefix;
    std::uint32_t table = 0;
    int interfaceIndex = 0;
};

// Each call throws system_error with the kernel's error (EPERM without CAP_NET_ADMIN).
void addAddress(int interfaceIndex, const Prefix &address);
void setLinkUp(int interfaceIndex, unsigned mtu);
void addRoute(const Route &route);
void addRule(const Rule &rule);
// Removal: a route or rule that is already gone counts as removed.
void removeRoute(const Route &route);
void removeRule(const Rule &rule);
// Removes every route of `table` in the family (what a crashed core left behind, whatever the interface).
void flushTable(bool v6, std::uint32_t table);

// Whether the kernel reports a limit of its own for the IPv4 segments of the link (Linux 6.3 and later, which pass
// IPv4 segments beyond 64 KiB with a length field of 0 and read such packets). False when it cannot be asked.
bool reportsIpv4SegmentLimit(int interfaceIndex);

} // namespace tamsk::net::netlink
