#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsk::net {

enum class UpstreamKind
{
    udp,
    tcp,
    tls,   // DNS over TLS
    https, // DNS over HTTPS
    system // the operating system's resolver
};

// One entry of a nameserver list: "1.1.1.1", "1.1.1.1:53", "udp://host", "tcp://host:53", "tls://host:853",
// "https://host/dns-query", "system". A "#..." suffix (a proxy or interface for the queries) is read off and
// kept, not followed: the queries go direct, or by the rules when the section respects them.
struct UpstreamAddress
{
    UpstreamKind kind = UpstreamKind::udp;
    std::string host; // a domain (lower case) or an IP literal without brackets
    std::uint16_t port = 0;
    std::string path; // DNS over HTTPS: path and query, "/dns-query" when none is given
    std::string suffix;
    std::string text; // as written, for logs

    bool hostIsAddress() const;
};

// nullopt for an unknown scheme, a missing host or a bad port.
std::optional<UpstreamAddress> parseUpstreamAddress(std::string_view text);

} // namespace tamsk::net
