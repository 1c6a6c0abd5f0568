#pragma once

#include <functional>
#include <string>

namespace tamsk::net {

// One row of a Linux socket table (/proc/net/tcp, tcp6, udp, udp6). Addresses stay as the kernel writes
// them: the raw 32-bit words of the address in hex, a colon, the port in hex.
struct SocketTableRow
{
    std::string local;
    std::string remote;
    unsigned state = 0; // TCP: 0x01 ESTABLISHED ... 0x0A LISTEN, 0x0B CLOSING
    unsigned long uid = 0;
    unsigned long inode = 0; // 0 once no process holds the socket
};

// Calls `visit` for each row of `tablePath` until it returns false. Nothing on other systems.
void forEachSocketTableRow(const char *tablePath, const std::function<bool(const SocketTableRow &)> &visit);

} // namespace tamsk::net
