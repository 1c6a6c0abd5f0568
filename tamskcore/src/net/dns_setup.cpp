#include "net/dns_setup.h"

#include "net/io/net_error.h"
#include "net/outbound/chain_dialer.h"

namespace tamsk::net {

DnsSetup::DnsSetup(std::shared_ptr<EngineShared> shared, std::shared_ptr<Router> router, DialContextOf dialContext,
                   DnsListener &listener)
    : shared_(std::move(shared)), router_(std::move(router)), dialContext_(std::move(dialContext)), listener_(listener)
{
}

std::shared_ptr<DnsResolver> DnsSetup::makeResolver(const RoutingState &state) const
{
    const auto &config = *state.config;
    if (!config.dns.enable)
        return nullptr;
    DnsResolverServices services;
    services.system = &shared_->resolver;
    services.geoIp = state.geo->geoIp();
    services.geoSite = state.geo->geoSite();
    services.log = [shared = shared_](config::LogLevel level, const std::string &text) { shared->log(level, text); };
    // `this`, not the engine's shared state: the resolver is part of that state.
    services.routedDial = [this](const Destination &server, const asio::ip::address &address) -> awaitable<StreamPtr> {
        auto state = shared_->state();
        if (!state)
            throwNetError(NetErrc::noRoute, "no configuration");
        Metadata metadata;
        metadata.inboundType = "DNS";
        metadata.setDestination(server);
        metadata.destinationIp = address;
        auto decision = co_await router_->route(metadata);
        if (chainRejects(decision.chain))
            throwNetError(NetErrc::rejected, "the rules reject " + server.toString());
        // Directly to the address found; through proxies by name, which the proxy resolves.
        auto target = chainIsDirect(decision.chain) ? Destination::fromAddress(address, server.port) : server;
        const auto context = dialContext_(*state);
        co_return co_await dialChain(decision.chain, target, context);
    };
    services.routedDirect = [this](const Destination &server) -> awaitable<bool> {
        Metadata metadata;
        metadata.network = Network::udp;
        metadata.inboundType = "DNS";
        metadata.setDestination(server);
        auto decision = co_await router_->route(metadata);
        co_return chainIsDirect(decision.chain);
    };
    std::vector<std::string> proxyServers; // provider proxies too
    for (const auto &[name, outbound] : state.outbounds)
        if (auto server = outbound->server(); server && server->isDomain())
            proxyServers.push_back(server->host);
    auto previous = shared_->dns();
    auto resolver = std::make_shared<DnsResolver>(config, state.settings.ipv6 && config.dns.ipv6, std::move(services),
                                                  previous ? previous->fakeIps() : nullptr, proxyServers);
    for (const auto &warning : resolver->warnings())
        shared_->log(config::LogLevel::Warning, "[DNS] " + warning);
    return resolver;
}

std::shared_ptr<const DnsContext> DnsSetup::context(const RoutingState &state) const
{
    auto context = std::make_shared<DnsContext>();
    context->dns = shared_->dns();
    context->resolver = &shared_->resolver;
    // The resolver keeps AAAA answers only with the top-level "ipv6"; the section's own switch decides too.
    context->answerIpv6 = state.settings.ipv6 && state.config->dns.ipv6;
    context->log = [shared = shared_](config::LogLevel level, const std::string &text) { shared->log(level, text); };
    return context;
}

void DnsSetup::bind(const RoutingState &state, std::string &errors)
{
    const auto &settings = state.config->dns;
    if (!settings.enable || settings.listen.empty()) {
        listener_.stop();
        return;
    }
    auto separator = errors.empty() ? "" : "; ";
    auto endpoint = dnsListenEndpoint(settings.listen, state.settings.allowLan);
    if (!endpoint) {
        listener_.stop();
        errors += separator + std::string("dns listen ") + settings.listen + ": not an address";
        return;
    }
    try {
        try {
            listener_.listen(*endpoint);
        } catch (const system_error &) {
            // No IPv6 on this machine: all IPv4 addresses instead.
            if (!(endpoint->address().is_v6() && endpoint->address().is_unspecified()))
                throw;
            listener_.listen(udp::endpoint(asio::ip::address_v4::any(), endpoint->port()));
        }
    } catch (const system_error &e) {
        // A port taken by another resolver must not take the proxy ports down with it: the DNS listener
        // is an extra, so its failure is logged and the listeners that did bind keep serving.
        listener_.stop();
        shared_->log(config::LogLevel::Error, "[DNS] listen " + settings.listen + ": " + e.code().message());
    }
}

} // namespace tamsk::net
