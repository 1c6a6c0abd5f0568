/*
 * Keeps a mutex-guarded registry of the TCP endpoints this process listens on, keyed by role, and
 * tells whether a connection target would land on one of them. The constructor registers the
 * helper service on loopback. set replaces a role's endpoints, or removes the role when given
 * none. reachedBy matches the port first, then the address, and treats an unspecified address on
 * either side as this machine.
 */
#include "net/outbound/own_listeners.h"

#include "net/io/destination.h"

namespace tamsk::net {

namespace {

// Whether the address is one of this machine's: one it can bind to.
bool isLocalAddress(const asio::ip::address &address)
{
    // Loopback and unspecified addresses count as local without a probe. Otherwise the answer
    // comes from trying to bind a throwaway UDP socket on port 0: success means the address
    // belongs to this machine.
    if (address.is_loopback() || address.is_unspecified())
        return true;
    asio::io_context context;
    udp::socket probe(context);
    error_code ec;
    probe.open(address.is_v4() ? udp::v4() : udp::v6(), ec);
    if (!ec)
        probe.bind(udp::endpoint(address, 0), ec);
    return !ec;
}

bool reaches(const asio::ip::address &target, const tcp::endpoint &listener)
{
    const asio::ip::address bound = normalizeAddress(listener.address());
    // A connection to the unspecified address reaches this machine itself.
    if (bound.is_unspecified() || target.is_unspecified())
        return bound.is_unspecified() ? isLocalAddress(target) : true;
    return target == bound;
}

} // namespace

OwnListeners::OwnListeners()
{
    set("the helper service", {tcp::endpoint(asio::ip::address_v4::loopback(), helperServicePort)});
}

void OwnListeners::set(const std::string &role, std::vector<tcp::endpoint> endpoints)
{
    std::lock_guard lock(mutex_);
    if (endpoints.empty())
        listeners_.erase(role);
    else
        listeners_[role] = std::move(endpoints);
}

std::optional<std::string> OwnListeners::reachedBy(const tcp::endpoint &target) const
{
    const asio::ip::address address = normalizeAddress(target.address());
    std::lock_guard lock(mutex_);
    for (const auto &[role, endpoints] : listeners_)
        for (const auto &listener : endpoints)
            if (listener.port() == target.port() && reaches(address, listener))
                return role;
    return std::nullopt;
}

} // namespace tamsk::net
