#include "net/io/lingering_connections.h"

#include "net/io/socket_table.h"

#include <string>

namespace tamsk::net {

namespace {

// The states of a TCP socket table that come after a close: FIN_WAIT1, FIN_WAIT2, TIME_WAIT, CLOSE,
// CLOSE_WAIT, LAST_ACK and CLOSING. Listening, established and opening sockets are someone's live use of
// the port.
bool isClosingState(unsigned state)
{
    return (state >= 0x04 && state <= 0x09) || state == 0x0B;
}

bool bindsWithReuse(const asio::ip::address &address, std::uint16_t port)
{
    asio::io_context io;
    tcp::acceptor probe(io);
    error_code ec;
    const tcp::endpoint endpoint(address, port);
    probe.open(endpoint.protocol(), ec);
    probe.set_option(tcp::acceptor::reuse_address(true), ec);
    if (address.is_v6() && address.is_unspecified())
        probe.set_option(asio::ip::v6_only(false), ec);
    probe.bind(endpoint, ec);
    return !ec;
}

} // namespace

bool onlyLingeringConnectionsHold(std::uint16_t port)
{
    // A bound-only socket (between bind and listen) is not listed in these tables: it shows as no holder at
    // all, so an in-use port with no listed holder is never taken for a lingering one.
    int closing = 0;
    int live = 0;
    const auto count = [&](const SocketTableRow &row) {
        const auto colon = row.local.rfind(':');
        if (colon != std::string::npos && std::stoul(row.local.substr(colon + 1), nullptr, 16) == port)
            ++(isClosingState(row.state) ? closing : live);
        return true;
    };
    forEachSocketTableRow("/proc/net/tcp", count);
    forEachSocketTableRow("/proc/net/tcp6", count);
    return closing > 0 && live == 0;
}

bool closingConnectionsBlock(const asio::ip::address &address, std::uint16_t port)
{
    return onlyLingeringConnectionsHold(port) && !bindsWithReuse(address, port);
}

} // namespace tamsk::net
