/*
 * Builds the compiled routing state for one configuration and maps rule targets to outbound
 * chains. buildRoutingState fills the outbounds (built-ins first, then proxies) and the rule
 * providers, reusing unchanged ones from the previous state. It then loads the geo data and
 * finally compiles the rules, which look up providers and site lists through the environment.
 * Warnings collect in the state, while hard errors throw.
 */
#include "net/routing/routing_state.h"

#include "common/file_access.h"
#include "net/io/net_error.h"
#include "net/outbound/direct_outbound.h"
#include "net/outbound/outbound_factory.h"

#include <filesystem>

namespace tamsk::net {

namespace {

// TCP keep-alive probes when the configuration names no interval.
constexpr int defaultKeepAliveSeconds = 30;

} // namespace

DialOptions RoutingState::dialOptions() const
{
    DialOptions options;
    options.concurrent = settings.tcpConcurrent;
    options.timeout = tuning.dialTimeout;
    // A zero or negative interval means the configuration gave none.
    options.keepAliveSeconds =
        settings.keepAliveIntervalSeconds > 0 ? settings.keepAliveIntervalSeconds : defaultKeepAliveSeconds;
    return options;
}

RouteDecision RoutingState::resolveTarget(const std::string &name, const ChainResolver *resolver) const
{
    RouteDecision decision;
    std::vector<std::string> hops;
    // A group known to the resolver expands to its hops. Any other name is taken as a single proxy
    // or built-in, so DIRECT gives both the chain and the chains list [DIRECT].
    if (auto route = resolver ? resolver->resolve(name) : std::nullopt) {
        hops = route->hops;
        decision.chains = route->chains;
    } else {
        hops = {name};
        decision.chains = {name};
    }
    if (hops.empty())
        throwNetError(NetErrc::noRoute, name + " has no proxy");
    for (const auto &hop : hops) {
        auto it = outbounds.find(hop);
        if (it == outbounds.end())
            throwNetError(NetErrc::noRoute, "unknown proxy " + hop);
        decision.chain.push_back(it->second);
    }
    // A resolver route without chains labels the record with its hops.
    if (decision.chains.empty())
        decision.chains = hops;
    return decision;
}

std::shared_ptr<RoutingState> buildRoutingState(const EngineConfiguration &configuration, const RoutingState *previous)
{
    auto state = std::make_shared<RoutingState>();
    state->config = configuration.config;
    state->settings = configuration.settings;
    state->tuning = configuration.tuning;

    // Built-ins are placed before the proxies, so a proxy called DIRECT fails the emplace below
    // and is reported as used twice.
    for (auto name : {"DIRECT", "REJECT", "REJECT-DROP"})
        state->outbounds[name] = builtinOutbound(name);
    for (const auto &proxyRef : configuration.proxies) {
        const auto &proxy = *proxyRef;
        OutboundPtr outbound;
        try {
            outbound = makeOutbound(proxy);
        } catch (const system_error &e) {
            // The line stays routable and refuses its connections, so that the rest of the profile still works.
            state->warnings.push_back("proxy " + proxy.name + " is refused by this core: " + e.what());
            outbound = std::make_shared<RejectOutbound>(proxy.name, userText(e));
        }
        if (!state->outbounds.emplace(proxy.name, outbound).second)
            throwNetError(NetErrc::badConfiguration, "proxy name " + proxy.name + " is used twice");
    }

    for (const auto &definition : configuration.config->ruleProviders) {
        const auto &name = definition.name;
        std::shared_ptr<RuleProvider> provider;
        // A provider is shared with the previous state only when its whole definition compares
        // equal, and it keeps its loaded content.
        if (previous) {
            auto it = previous->providers.find(name);
            if (it != previous->providers.end() && it->second->definition() == definition)
                provider = it->second;
        }
        if (!provider) {
            provider = std::make_shared<RuleProvider>(definition);
            // The configuration confined the path to the home directory. A file provider whose file is not
            // there yet matches nothing until it arrives; an http provider without its cache waits for its
            // first download.
            if (!definition.path.empty() && std::filesystem::exists(definition.path)) {
                // For a file provider, a read error becomes badConfiguration and a load error is
                // rethrown, aborting the build. For an http provider, both are ignored and it
                // stays as freshly constructed.
                try {
                    provider->load(fs::readRegularFile(definition.path, maxRuleProviderFileBytes));
                } catch (const fs::FileError &e) {
                    if (definition.vehicle == config::ProviderVehicle::File)
                        throwNetError(NetErrc::badConfiguration, "rule provider " + name + ": " + e.what());
                } catch (const system_error &e) {
                    // A damaged cache of an http provider is replaced by the next download.
                    if (definition.vehicle == config::ProviderVehicle::File)
                        throw;
                }
            }
        }
        state->providers[name] = provider;
    }

    state->geo = GeoData::load(*configuration.config, previous ? previous->geo : nullptr);
    for (const auto &warning : state->geo->warnings())
        state->warnings.push_back(warning);
    RuleCompileEnvironment environment;
    environment.geoSite = state->geo->geoSite();
    // Looks up the providers already placed in the new state, so RULE-SET lines resolve against
    // this configuration's providers. An unknown name gives null, which compileRuleMatcher reports
    // as an unknown rule provider.
    environment.providers = [&](const std::string &name) -> std::shared_ptr<const RuleSetSource> {
        auto it = state->providers.find(name);
        return it == state->providers.end() ? nullptr : it->second;
    };
    environment.warnings = &state->warnings;
    // Compiled last, because rules refer to the providers and site data set up above. A compile
    // failure throws out of the build.
    state->rules = RuleSet::compile(configuration.config->rules, environment);
    return state;
}

} // namespace tamsk::net
