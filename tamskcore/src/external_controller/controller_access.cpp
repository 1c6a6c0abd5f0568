/*
 * Decides who may reach the external controller, from its configured address and from each
 * request's headers. listenAddress turns the configured "host:port" into an IP address and a port,
 * and refuses a host that is not loopback unless allow-lan is on. bearerAdmits, originAllowed and
 * hostAllowed check the Authorization, Origin and Host headers. All of them split with
 * splitHostPort and check ports with isPort, so bracketed IPv6 and ports are read the same way
 * everywhere.
 */
#include "external_controller/controller_access.h"

#include "common/digest.h"
#include "common/text.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace tamsk::external_controller {

namespace {

// A host of an Origin or Host header (brackets around IPv6 taken off) and its port, if any.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view authority)
{
    // "[::1]:9090" gives close 4, host "::1" and rest ":9090", so port "9090"; "[::1]" alone gives
    // an empty port, and an unclosed bracket gives an empty host and port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return {{}, {}};
        const auto rest = authority.substr(close + 1);
        return {authority.substr(1, close - 1), rest.starts_with(':') ? rest.substr(1) : rest};
    }
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return {authority, {}};
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

bool isPort(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, any trailing character ("80a"), a sign, an overflow or anything above 65535
    // ("70000") is refused.
    return error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

bool isAddress(std::string_view host)
{
    boost::system::error_code error;
    boost::asio::ip::make_address(std::string(host), error);
    return !error;
}

bool isLoopbackHost(std::string_view host)
{
    // The name is compared case-insensitively; any other text must parse as an IP address that is
    // loopback.
    if (toLower(host) == "localhost")
        return true;
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(host), error);
    return !error && address.is_loopback();
}

} // namespace

Result<ListenAddress> listenAddress(std::string_view configured, bool allowLan)
{
    const auto fault = [&](std::string why) {
        return Fault{"external-controller " + inQuotes(configured) + ": " + std::move(why)};
    };
    auto [host, port] = splitHostPort(configured);
    if (port.empty() || !isPort(port))
        return fault("must be an address and port such as 127.0.0.1:9090");
    ListenAddress address;
    // ":9090" and "*:9090" mean every interface, which is not loopback, so they fault while
    // allow-lan is off.
    address.host = host.empty() || host == "*" ? "0.0.0.0" : std::string(host);
    if (toLower(address.host) == "localhost")
        address.host = "127.0.0.1";
    boost::system::error_code error;
    const auto ip = boost::asio::ip::make_address(address.host, error);
    if (error)
        return fault("the host must be an IP address");
    if (!ip.is_loopback() && !allowLan)
        return fault("only a loopback address is allowed while allow-lan is off");
    // The port was already checked to be at most 65535, so it fits the 16-bit field and the result
    // needs no check.
    std::from_chars(port.data(), port.data() + port.size(), address.port);
    return address;
}

bool bearerAdmits(std::string_view authorization, std::string_view secret)
{
    // An empty secret turns the check off, even for a request with no Authorization header.
    if (secret.empty())
        return true;
    authorization = trimmed(authorization);
    const auto space = authorization.find(' ');
    // The scheme is matched case-insensitively and the token is trimmed: "bearer  abc " gives
    // "abc".
    if (space == std::string_view::npos || !equalsIgnoringCase(authorization.substr(0, space), "Bearer"))
        return false;
    return sameSecret(trimmed(authorization.substr(space + 1)), secret);
}

bool originAllowed(std::string_view origin)
{
    if (origin.empty())
        return true;
    const auto scheme = origin.find("://");
    if (scheme == std::string_view::npos)
        return false;
    const auto protocol = toLower(origin.substr(0, scheme));
    if (protocol != "http" && protocol != "https")
        return false;
    auto authority = origin.substr(scheme + 3);
    if (authority.find_first_of("/@?#") != std::string_view::npos)
        return false;
    const auto [host, port] = splitHostPort(authority);
    return isLoopbackHost(host) && (port.empty() || isPort(port));
}

bool hostAllowed(std::string_view host)
{
    if (host.empty())
        return true;
    const auto [name, port] = splitHostPort(host);
    if (!port.empty() && !isPort(port))
        return false;
    // A DNS name other than "localhost" is refused, even one that resolves to this machine;
    // "[::1]:9090" gives "::1", which passes.
    return toLower(name) == "localhost" || isAddress(name);
}

} // namespace tamsk::external_controller
