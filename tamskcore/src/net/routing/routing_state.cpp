#include "net/routing/routing_state.h"

#include "net/io/net_error.h"
#include "net/outbound/outbound_factory.h"
#include "common/file_access.h"
#include "common/home_paths.h"

#include <set>

namespace tamsk::net {

DialOptions RoutingState::dialOptions() const
{
    DialOptions options;
    options.concurrent = settings.tcpConcurrent;
    options.timeout = settings.dialTimeout;
    options.keepAliveSeconds = settings.keepAliveInterval;
    return options;
}

RouteDecision RoutingState::resolveTarget(const std::string &name, const ChainResolver *resolver) const
{
    RouteDecision decision;
    std::vector<std::string> hops;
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
    if (decision.chains.empty())
        decision.chains = hops;
    return decision;
}

std::shared_ptr<RoutingState> buildRoutingState(const EngineConfiguration &configuration, const RoutingState *previous,
                                                const ChainResolver *resolver)
{
    auto state = std::make_shared<RoutingState>();
    state->settings = configuration.settings;

    for (auto name : {"DIRECT", "REJECT", "REJECT-DROP"})
        state->outbounds[name] = builtinOutbound(name);
    if (!configuration.proxies.is_array())
        throwNetError(NetErrc::badConfiguration, "\"proxies\" must be a list");
    for (const auto &definition : configuration.proxies) {
        auto outbound = makeOutbound(definition);
        if (!state->outbounds.emplace(outbound->name(), outbound).second)
            throwNetError(NetErrc::badConfiguration, "proxy name " + outbound->name() + " is used twice");
    }

    const auto &home = configuration.settings.homeDirectory;
    if (!configuration.ruleProviders.is_object())
        throwNetError(NetErrc::badConfiguration, "\"rule-providers\" must be a map");
    for (const auto &[name, json] : configuration.ruleProviders.items()) {
        auto definition = RuleProviderDefinition::fromJson(name, json);
        using Vehicle = RuleProviderDefinition::Vehicle;
        if (definition.vehicle != Vehicle::inline_) {
            auto path = definition.path.empty() ? std::nullopt : fs::resolveInside(home, definition.path);
            if (!path && (definition.vehicle == Vehicle::file || !definition.path.empty()))
                throwNetError(NetErrc::badConfiguration,
                              "rule provider " + name + ": path \"" + definition.path + "\" is outside the home directory");
            if (path)
                state->providerPaths[name] = *path;
        }
        std::shared_ptr<RuleProvider> provider;
        if (previous) {
            auto it = previous->providers.find(name);
            if (it != previous->providers.end() && it->second->definition() == definition)
                provider = it->second;
        }
        if (!provider) {
            provider = std::make_shared<RuleProvider>(definition);
            if (auto path = state->providerPaths.find(name); path != state->providerPaths.end()) {
                try {
                    provider->load(fs::readRegularFile(path->second, maxRuleProviderFileBytes));
                } catch (const fs::FileError &e) {
                    // An http provider without its cache yet waits for its first download.
                    if (definition.vehicle == Vehicle::file)
                        throwNetError(NetErrc::badConfiguration, "rule provider " + name + ": " + e.what());
                } catch (const system_error &e) {
                    // A damaged cache of an http provider is replaced by the next download.
                    if (definition.vehicle == Vehicle::file)
                        throw;
                }
            }
        }
        state->providers[name] = provider;
    }

    RuleCompileEnvironment environment;
    environment.providers = [&](const std::string &name) -> std::shared_ptr<const RuleSetSource> {
        auto it = state->providers.find(name);
        return it == state->providers.end() ? nullptr : it->second;
    };
    environment.warnings = &state->warnings;
    state->rules = RuleSet::compile(configuration.rules, true, environment);

    std::set<std::string> checked;
    for (std::size_t i = 0; i < state->rules->size(); ++i) {
        const auto &target = state->rules->rule(i).target;
        if (!checked.insert(target).second)
            continue;
        try {
            state->resolveTarget(target, resolver);
        } catch (const system_error &e) {
            throwNetError(NetErrc::badConfiguration, "rule " + std::to_string(i + 1) + ": target " + target + ": " + e.what());
        }
    }
    return state;
}

} // namespace tamsk::net
