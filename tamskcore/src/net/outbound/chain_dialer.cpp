/*
 * Walks an outbound chain. proxiesOf keeps only non-null proxy hops, so DIRECT hops drop out, and
 * the query functions judge rejection, directness, client-end holding and UDP support from that
 * list. dialChain opens TCP to the first proxy's server, or to the target when there is none. Each
 * proxy in turn then connects over the previous stream toward the next proxy's server and finally
 * the target, each step bounded by the dial timeout. openChainPacketConn opens UDP through the
 * single proxy or a local DIRECT socket.
 */
#include "net/outbound/chain_dialer.h"

#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"
#include "net/outbound/direct_outbound.h"

#include <algorithm>

namespace tamsk::net {

namespace {

std::vector<const Outbound *> proxiesOf(const OutboundChain &chain)
{
    std::vector<const Outbound *> proxies;
    for (const auto &hop : chain)
        if (hop && hop->kind() == OutboundKind::proxy)
            proxies.push_back(hop.get());
    return proxies;
}

} // namespace

bool chainRejects(const OutboundChain &chain)
{
    // An empty chain counts as refusing, as does a null hop; chainIsDirect, chainCarriesUdp and
    // both dial functions build on this.
    if (chain.empty())
        return true;
    for (const auto &hop : chain)
        if (!hop || hop->kind() == OutboundKind::reject)
            return true;
    return false;
}

std::string chainRefusal(const OutboundChain &chain)
{
    for (const auto &hop : chain)
        if (const auto *reject = dynamic_cast<const RejectOutbound *>(hop.get()); reject && !reject->refusal().empty())
            return reject->refusal();
    return {};
}

bool chainIsDirect(const OutboundChain &chain)
{
    return !chainRejects(chain) && proxiesOf(chain).empty();
}

std::string chainName(const OutboundChain &chain)
{
    std::string name;
    for (const auto &hop : chain)
        name += (name.empty() ? "" : " → ") + (hop ? hop->name() : std::string("?"));
    return name;
}

bool chainHoldsClientEnd(const OutboundChain &chain)
{
    const auto proxies = proxiesOf(chain);
    return std::any_of(proxies.begin(), proxies.end(), [](const Outbound *proxy) { return proxy->endsOnClientEnd(); });
}

bool chainCarriesUdp(const OutboundChain &chain)
{
    if (chainRejects(chain))
        return true; // dropping is always possible
    auto proxies = proxiesOf(chain);
    // [DIRECT, ss] passes when ss supports UDP; [A, B] with two proxies never does.
    return proxies.empty() || (proxies.size() == 1 && proxies.front()->supportsUdp());
}

awaitable<StreamPtr> dialChain(const OutboundChain &chain, const Destination &target, const DialContext &context,
                               tcp::endpoint *firstHop)
{
    if (chainRejects(chain))
        throwNetError(NetErrc::rejected);
    auto proxies = proxiesOf(chain);
    // A named local, not a temporary inside the co_await expression: its lifetime must span the suspension.
    const Destination firstTarget = proxies.empty() ? target : *proxies.front()->server();
    // The client names the target; the profile names the proxy servers.
    const OwnListeners *refused = proxies.empty() ? context.ownListeners.get() : nullptr;
    auto socket = co_await dialTcp(*context.resolver, firstTarget, context.options, firstHop, refused);
    StreamPtr stream = std::make_shared<TcpStream>(std::move(socket));
    if (proxies.empty())
        co_return stream;
    try {
        for (std::size_t i = 0; i < proxies.size(); ++i) {
            // For [A, B], step 0 asks A for B's server and step 1 asks B for the target.
            const auto &next = i + 1 < proxies.size() ? *proxies[i + 1]->server() : target;
            stream = co_await withTimeout(proxies[i]->connectOver(stream, next, context), context.options.timeout);
        }
    } catch (...) {
        // stream is the newest layer at this point, so it is the one closed before the error
        // propagates.
        stream->close();
        throw;
    }
    co_return stream;
}

awaitable<std::unique_ptr<PacketConn>> openChainPacketConn(const OutboundChain &chain, const DialContext &context)
{
    if (chainRejects(chain))
        throwNetError(NetErrc::rejected);
    if (!chainCarriesUdp(chain))
        throwNetError(NetErrc::udpNotSupported);
    auto proxies = proxiesOf(chain);
    if (proxies.empty()) {
        // A temporary DIRECT outbound supplies the local UDP socket for proxy-free chains.
        const DirectOutbound direct("DIRECT");
        co_return co_await direct.openPacketConn(context);
    }
    // chainCarriesUdp has ensured exactly one proxy here.
    co_return co_await proxies.front()->openPacketConn(context);
}

} // namespace tamsk::net
