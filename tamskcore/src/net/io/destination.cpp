/*
 * Builds and prints Destination values: IP text becomes a normalized address and anything else a
 * canonical lower-case domain, while "host:port" text is split, checked and sent through the same
 * path.
 */
#include "net/io/destination.h"

#include <algorithm>
#include <charconv>

namespace tamsk::net {

asio::ip::address normalizeAddress(const asio::ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string canonicalHost(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    std::string out(host);
    // Only ASCII A to Z are lowered, whatever the locale; every other byte passes through
    // unchanged.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

Destination Destination::fromAddress(const asio::ip::address &address, std::uint16_t port)
{
    Destination d;
    d.ip = normalizeAddress(address);
    d.port = port;
    return d;
}

Destination Destination::fromHost(std::string_view host, std::uint16_t port)
{
    std::string_view literal = host;
    // Brackets are stripped only to test for an address literal; a bracketed text that is not one
    // becomes a domain with its brackets kept.
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    error_code ec;
    auto address = asio::ip::make_address(std::string(literal), ec);
    if (!ec)
        return fromAddress(address, port);
    Destination d;
    d.host = canonicalHost(host);
    d.port = port;
    return d;
}

std::optional<Destination> Destination::parseHostPort(std::string_view text)
{
    std::string_view host;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(0, close + 1);
        portText = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        // Without brackets exactly one colon is allowed, so bare IPv6 text such as "::1:80" is
        // rejected rather than split.
        if (colon == std::string_view::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole port text must be digits that from_chars consumes, so "80x", "+80" and "-1" fail;
    // port 0 is accepted.
    if (host.empty() || portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
        port > 65535)
        return std::nullopt;
    return fromHost(host, static_cast<std::uint16_t>(port));
}

std::string Destination::hostText() const
{
    return isDomain() ? host : ip.to_string();
}

std::string Destination::toString() const
{
    // An IPv6 address is bracketed so that its own colons are not read as the port separator.
    if (!isDomain() && ip.is_v6())
        return "[" + ip.to_string() + "]:" + std::to_string(port);
    return hostText() + ":" + std::to_string(port);
}

} // namespace tamsk::net
