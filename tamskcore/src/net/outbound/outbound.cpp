/*
 * Default relaying for outbounds that override neither method: both coroutines throw at once with
 * the outbound's name, and the co_return only makes them coroutines.
 */
#include "net/outbound/outbound.h"

#include "net/io/net_error.h"

namespace tamsk::net {

awaitable<StreamPtr> Outbound::connectOver(StreamPtr, const Destination &, const DialContext &) const
{
    throwNetError(NetErrc::unsupported, name_ + " does not relay TCP");
    co_return nullptr;
}

awaitable<std::unique_ptr<PacketConn>> Outbound::openPacketConn(const DialContext &) const
{
    throwNetError(NetErrc::udpNotSupported, name_ + " does not relay UDP");
    co_return nullptr;
}

} // namespace tamsk::net
