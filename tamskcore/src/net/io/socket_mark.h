#pragma once

#include <cstdint>

namespace tamsk::net {

// While TUN captures the machine's traffic, the core's own outgoing sockets carry this firewall mark: the
// policy rules send marked packets past the TUN device, so the core never dials into itself. 0: no mark.
void setOutgoingMark(std::uint32_t mark);
std::uint32_t outgoingMark();

// Marks a freshly opened socket (before it connects or sends) when a mark is in force. Failures (no
// CAP_NET_ADMIN) are ignored: without the capability there is no TUN either.
void markOutgoing(int nativeSocket);

} // namespace tamsk::net
