/*
 * Parses http and https URLs into host, port and request target, and resolves redirect locations
 * against a parsed URL. parse splits scheme, authority and path by hand, drops user info and
 * fragments, and keeps IPv6 hosts without their brackets; hostHeader puts the brackets back.
 * resolve calls parse for absolute and scheme-relative locations, and otherwise edits the target
 * of a copy.
 */
#include "net/protocol/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tamsk::net {

std::optional<Url> Url::parse(std::string_view text)
{
    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    std::string scheme(text.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    Url url;
    if (scheme == "https")
        url.https = true;
    else if (scheme != "http")
        return std::nullopt;
    auto rest = text.substr(schemeEnd + 3);
    auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    // The authority ends at the first '/', '?' or '#'. Everything up to its last '@' is user info
    // and is discarded.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view portText;
    // Bracketed IPv6: the host lies between the brackets, and after ']' only ':' and a port may
    // follow; "[::1]" alone keeps the default port.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url.host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            portText = authority.substr(close + 2);
        }
    } else {
        // Otherwise the first colon splits host from port, so "a:b:c" gives port text "b:c", which
        // the full-match check below rejects.
        auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (url.host.empty())
        return std::nullopt;
    // The default port stays when the port text is empty, as in "host:". Any given port must be
    // all digits in 1..65535.
    url.port = url.https ? 443 : 80;
    if (!portText.empty()) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(port);
    }
    if (pathStart == std::string_view::npos) {
        url.target = "/";
    } else {
        auto path = rest.substr(pathStart);
        // The fragment is dropped, and a query with no path such as "?x" becomes "/?x".
        path = path.substr(0, path.find('#'));
        url.target = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    }
    return url;
}

std::string Url::hostHeader() const
{
    // A host containing ':' can only be IPv6, so it is bracketed again: https on port 8443 with
    // host ::1 gives "[::1]:8443".
    auto host = this->host.find(':') != std::string::npos ? "[" + this->host + "]" : this->host;
    if (port == (https ? 443 : 80))
        return host;
    return host + ":" + std::to_string(port);
}

std::optional<Url> Url::resolve(std::string_view location) const
{
    // A location with its own scheme is parsed from scratch; a scheme-relative "//host/p" borrows
    // this URL's scheme.
    if (location.find("://") != std::string_view::npos)
        return parse(location);
    Url next = *this;
    if (location.starts_with("//"))
        return parse(std::string(https ? "https:" : "http:") + std::string(location));
    if (location.starts_with("/")) {
        // An absolute path replaces the target, query included, while host and port stay.
        next.target = std::string(location);
    } else {
        // A relative location is joined to the directory of the current path, with the query
        // removed first: target "/a/b?x" and location "c" give "/a/c".
        auto base = target.substr(0, target.find('?'));
        next.target = base.substr(0, base.rfind('/') + 1) + std::string(location);
    }
    return next;
}

} // namespace tamsk::net
