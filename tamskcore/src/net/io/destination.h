#pragma once

#include "net/io/asio_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamsk::net {

// Where a connection or datagram goes: a domain name or an IP address, and a port.
struct Destination
{
    std::string host;     // domain name, lower case; empty when the destination is an address
    asio::ip::address ip; // meaningful when host is empty
    std::uint16_t port = 0;

    static Destination fromAddress(const asio::ip::address &address, std::uint16_t port);
    // A host text that is an IP literal (also "[v6]") becomes an address; anything else a lower-case domain.
    static Destination fromHost(std::string_view host, std::uint16_t port);
    // Parses "host:port" or "[v6]:port"; nullopt when the port is missing or out of range.
    static std::optional<Destination> parseHostPort(std::string_view text);

    bool isDomain() const
    {
        return !host.empty();
    }
    // The domain, or the address as text.
    std::string hostText() const;
    // "host:port", with brackets around an IPv6 address.
    std::string toString() const;

    bool operator==(const Destination &) const = default;
};

// IPv4-mapped IPv6 addresses compare and match as the IPv4 address they carry.
asio::ip::address normalizeAddress(const asio::ip::address &address);

// Lower-cases a host and drops one trailing dot.
std::string canonicalHost(std::string_view host);

} // namespace tamsk::net
