#include "net/io/lingering_connections.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tamsk::net {

namespace {

// The states of /proc/net/tcp that come after a close: FIN_WAIT1, FIN_WAIT2, TIME_WAIT, CLOSE, CLOSE_WAIT,
// LAST_ACK and CLOSING. Listening, established and opening sockets are someone's live use of the port.
bool isClosingState(unsigned state)
{
    return (state >= 0x04 && state <= 0x09) || state == 0x0B;
}

struct PortHolders
{
    int closing = 0;
    int live = 0;
};

// A bound-only socket (between bind and listen) is not listed in these tables: it shows as no holder at all,
// so an in-use port with no listed holder is never taken for a lingering one.
void countHolders(const char *tablePath, std::uint16_t port, PortHolders &holders)
{
    std::ifstream table(tablePath);
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state))
            continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        if (isClosingState(static_cast<unsigned>(std::stoul(state, nullptr, 16))))
            ++holders.closing;
        else
            ++holders.live;
    }
}

} // namespace

bool onlyLingeringConnectionsHold(std::uint16_t port)
{
#ifdef __linux__
    PortHolders holders;
    countHolders("/proc/net/tcp", port, holders);
    countHolders("/proc/net/tcp6", port, holders);
    return holders.closing > 0 && holders.live == 0;
#else
    (void)port;
    return false;
#endif
}

} // namespace tamsk::net
