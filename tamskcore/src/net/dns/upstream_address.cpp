/*
 * Parses one nameserver entry into an UpstreamAddress, in this order: cut off the '#' suffix,
 * check for "system", take a scheme prefix that sets the kind and default port, take the path for
 * HTTPS, then split host and optional port. The host is stored as Destination::fromHost reads it,
 * with an IP literal written out again in its standard text form.
 */
#include "net/dns/upstream_address.h"

#include "net/io/destination.h"

#include <charconv>

namespace tamsk::net {

bool UpstreamAddress::hostIsAddress() const
{
    return !Destination::fromHost(host, port).isDomain();
}

std::optional<UpstreamAddress> parseUpstreamAddress(std::string_view text)
{
    UpstreamAddress address;
    address.text = std::string(text);
    // The suffix is split off first, so a '#' never reaches host or port parsing.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        address.suffix = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (text == "system" || text == "system://") {
        address.kind = UpstreamKind::system;
        return address;
    }
    struct Scheme
    {
        std::string_view prefix;
        UpstreamKind kind;
        std::uint16_t port;
    };
    static constexpr Scheme schemes[] = {{"udp://", UpstreamKind::udp, 53},
                                         {"tcp://", UpstreamKind::tcp, 53},
                                         {"tls://", UpstreamKind::tls, 853},
                                         {"https://", UpstreamKind::https, 443}};
    // With no scheme, the kind stays at its default of UDP and the port is 53.
    address.port = 53;
    for (const auto &scheme : schemes)
        if (text.starts_with(scheme.prefix)) {
            address.kind = scheme.kind;
            address.port = scheme.port;
            text.remove_prefix(scheme.prefix.size());
            break;
        }
    if (text.find("://") != std::string_view::npos)
        return std::nullopt;
    if (address.kind == UpstreamKind::https) {
        auto slash = text.find('/');
        address.path = slash == std::string_view::npos ? "/dns-query" : std::string(text.substr(slash));
        // min covers the case with no slash (npos): the whole remaining text is the host.
        text = text.substr(0, std::min(slash, text.size()));
    }
    // "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 literal.
    std::string_view host = text;
    std::string_view portText;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            portText = rest.substr(1);
        }
    } else if (auto colon = text.rfind(':'); colon != std::string_view::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // A trailing colon with no digits, as in "host:", still goes through from_chars on empty text,
    // which fails, so the entry is rejected.
    if (!portText.empty() || (text.size() && text.back() == ':')) {
        std::uint16_t port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // Rejects port 0, trailing characters such as "53x", and values out of range such as
        // "70000", which from_chars reports as an error.
        if (ec != std::errc{} || end != portText.data() + portText.size() || port == 0)
            return std::nullopt;
        address.port = port;
    }
    if (host.empty())
        return std::nullopt;
    auto destination = Destination::fromHost(host, address.port);
    // For example, "[::1]" is stored as "::1", and a domain keeps the form Destination gives it.
    address.host = destination.isDomain() ? destination.host : destination.ip.to_string();
    return address;
}

} // namespace tamsk::net
