#pragma once

#include "net/outbound/outbound.h"

#include <vector>

namespace tamsk::net {

// The outbounds a connection passes through, first hop first. [DIRECT] dials the target itself;
// [A, B] dials A's server, asks A for B's server, then asks B for the target. DIRECT hops inside a chain add
// nothing; a REJECT anywhere refuses.
using OutboundChain = std::vector<OutboundPtr>;

// `firstHop`, when given, receives the address of the first connection (the target itself, or the first proxy).
awaitable<StreamPtr> dialChain(const OutboundChain &chain, const Destination &target, const DialContext &context,
                               tcp::endpoint *firstHop = nullptr);

// Whether the chain reaches the target without any proxy (for statistics that leave DIRECT out).
bool chainIsDirect(const OutboundChain &chain);
bool chainRejects(const OutboundChain &chain);
// Why a refusing chain refuses when that is worth a warning (a proxy this core cannot carry); empty for REJECT.
std::string chainRefusal(const OutboundChain &chain);
// The chain as the log names it: its outbounds, first hop first ("socks-a → ss-256").
std::string chainName(const OutboundChain &chain);
// Whether the client's end is held back from the chain: a server of one of its proxies may end both directions on it.
bool chainHoldsClientEnd(const OutboundChain &chain);
// UDP goes through at most one proxy, which must carry UDP itself.
bool chainCarriesUdp(const OutboundChain &chain);
awaitable<std::unique_ptr<PacketConn>> openChainPacketConn(const OutboundChain &chain, const DialContext &context);

} // namespace tamsk::net
