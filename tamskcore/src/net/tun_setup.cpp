/*
 * Fills the TUN stack's settings with callbacks that reach the engine's DNS listener, its
 * fake-address resolver and the worker pool, then hands them and the TUN part of the settings to
 * the TUN service. The `DnsHijack` is rebuilt only when its target list changes, so the names it
 * remembers survive other setting changes. The callbacks hold the listener and the pool by
 * pointer, so both must outlive the stack that keeps them.
 */
#include "net/tun_setup.h"

#include "net/dns/dns_answerer.h"

namespace tamsk::net {

TunSetup::TunSetup(std::shared_ptr<EngineShared> shared, DnsListener &dns, TunService &tun, IoContextPool &workers)
    : shared_(std::move(shared)), dns_(dns), tun_(tun), workers_(workers)
{
}

Result<void> TunSetup::apply(const RoutingState &state, std::shared_ptr<const InboundContext> context)
{
    const auto &settings = state.settings;
    // Compares the whole target list, order included; any difference replaces the hijack and drops
    // what it remembered.
    if (!hijack_ || hijackTargets_ != settings.tun.dnsHijack) {
        hijackTargets_ = settings.tun.dnsHijack;
        hijack_ = std::make_shared<DnsHijack>(
            hijackTargets_,
            [shared = shared_](config::LogLevel level, const std::string &text) { shared->log(level, text); });
    }
    TunStackSettings stack;
    stack.context = std::move(context);
    stack.hijack = hijack_;
    stack.resolver = [listener = &dns_]() -> std::optional<udp::endpoint> {
        auto endpoint = listener->endpoint();
        if (endpoint && endpoint->address().is_unspecified())
            endpoint->address(endpoint->address().is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                                                          : asio::ip::address(asio::ip::address_v6::loopback()));
        return endpoint;
    };
    stack.answerOverTcp = [listener = &dns_](std::vector<std::uint8_t> query) {
        return tamsk::net::answerDnsQuery(listener->context(), std::move(query), true);
    };
    stack.fakeName = [shared = shared_](const asio::ip::address &address) -> std::optional<std::string> {
        auto resolver = shared->dns();
        return resolver && resolver->fakeIps() ? resolver->fakeIps()->nameOf(address) : std::nullopt;
    };
    // Each call takes the pool's next context, so successive bulk writers spread over the workers.
    stack.bulkWriter = [workers = &workers_] { return asio::any_io_executor(workers->next().get_executor()); };
    TunRequest request{settings.tun, settings.ipv6, state.config->dns.fakeIpRange};
    return tun_.apply(request, workers_.next().get_executor(), std::move(stack));
}

} // namespace tamsk::net
