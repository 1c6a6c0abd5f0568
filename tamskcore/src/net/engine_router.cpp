/*
 * Holds the engine's shared routing state and routes each connection by mode. EngineShared keeps
 * the compiled configuration, the chain resolver and the DNS resolver behind one mutex and hands
 * out shared_ptr copies, so a reader keeps its snapshot alive while apply swaps in a new one.
 * EngineRouter::route reads those snapshots once per connection and turns a fake address back into
 * its name. It then picks DIRECT, the global target or the first fitting rule, and marks the
 * groups of a proxied decision as used.
 */
#include "net/engine_router.h"

#include "net/io/net_error.h"
#include "net/io/with_timeout.h"

namespace tamsk::net {

// The copy is taken under the lock, so the pointer a caller gets stays valid after a later
// setState replaces the stored one.
std::shared_ptr<const RoutingState> EngineShared::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void EngineShared::setState(std::shared_ptr<const RoutingState> state)
{
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

std::shared_ptr<const ChainResolver> EngineShared::chainResolver() const
{
    std::lock_guard lock(mutex_);
    return chainResolver_;
}

void EngineShared::setChainResolver(std::shared_ptr<const ChainResolver> resolver)
{
    std::lock_guard lock(mutex_);
    chainResolver_ = std::move(resolver);
}

std::shared_ptr<DnsResolver> EngineShared::dns() const
{
    std::lock_guard lock(mutex_);
    return dns_;
}

void EngineShared::setDns(std::shared_ptr<DnsResolver> dns)
{
    std::lock_guard lock(mutex_);
    dns_ = std::move(dns);
}

void EngineShared::log(config::LogLevel level, const std::string &text) const
{
    // An empty sink drops every line; the threshold is read without ordering, so a level change
    // may take effect a few lines late.
    if (sink && config::passes(level, logLevel.load(std::memory_order_relaxed)))
        sink(level, text);
}

// Index 0 is the proxy itself: for chains {p, g1, g2} only g1 and g2 are touched, and a
// one-element chain touches nothing.
RouteDecision EngineRouter::markGroupsUsed(RouteDecision decision) const
{
    // The record lists the proxy first, then the groups that chose it.
    for (std::size_t i = 1; i < decision.chains.size(); ++i)
        health_->touch(decision.chains[i]);
    return decision;
}

awaitable<RouteDecision> EngineRouter::route(Metadata &metadata)
{
    // The whole route uses this one snapshot even if apply() swaps the state while the coroutine
    // waits on DNS.
    auto state = shared_->state();
    if (!state)
        throwNetError(NetErrc::noRoute, "no configuration");
    auto resolver = shared_->chainResolver();
    auto mode = shared_->mode.load(std::memory_order_relaxed);
    // A fake address stands for its name, whoever gave the name already (TUN remembers hijacked answers): the
    // connection is routed and dialled by the name.
    if (metadata.destinationIp)
        if (auto dns = shared_->dns(); dns && dns->fakeIps())
            if (auto name = dns->fakeIps()->nameOf(*metadata.destinationIp)) {
                metadata.host = *name;
                metadata.destinationIp.reset();
                metadata.fakeIp = true;
            }

    // Direct mode passes no chain resolver and marks no groups as used.
    if (mode == config::Mode::Direct) {
        auto decision = state->resolveTarget("DIRECT", nullptr);
        decision.rule = "DIRECT";
        co_return decision;
    }
    if (mode == config::Mode::Global) {
        auto decision = state->resolveTarget(state->tuning.globalTarget, resolver.get());
        decision.rule = "GLOBAL";
        if (metadata.network == Network::udp && !chainCarriesUdp(decision.chain))
            tellUdpLine(config::LogLevel::Warning, "GLOBAL", decision.chain,
                        "cannot carry UDP; UDP datagrams are dropped in global mode");
        co_return markGroupsUsed(std::move(decision));
    }

    bool findProcess = state->settings.findProcessMode != config::FindProcessMode::Off;
    MatchContext context(metadata, state->geo ? &state->geo->geoIp() : nullptr, findProcess);
    std::size_t from = 0;
    for (;;) {
        // Matching resumes at `from`; after a needIp outcome it restarts at the rule that asked,
        // now with the address, or without it if resolution failed.
        auto outcome = state->rules->match(context, from);
        if (outcome.kind == RuleSet::Outcome::Kind::needIp) {
            try {
                auto addresses =
                    co_await withTimeout(shared_->resolver.resolve(metadata.host), state->tuning.dialTimeout);
                metadata.destinationIp = addresses.front();
            } catch (const system_error &e) {
                shared_->log(config::LogLevel::Debug,
                             "[Rule] cannot resolve " + metadata.host + ": " + e.code().message());
            }
            // Set whether or not resolution succeeded, before retrying the same rule.
            context.resolveAttempted = true;
            from = outcome.index;
            continue;
        }
        // No rule matched: the connection goes DIRECT under the label MATCH.
        if (outcome.kind == RuleSet::Outcome::Kind::none) {
            auto decision = state->resolveTarget("DIRECT", nullptr);
            decision.rule = "MATCH";
            co_return decision;
        }
        const auto &rule = state->rules->rule(outcome.index);
        auto decision = state->resolveTarget(rule.target, resolver.get());
        if (metadata.network == Network::udp && !chainCarriesUdp(decision.chain)) {
            tellUdpLine(config::LogLevel::Info, rule.text(), decision.chain,
                        "cannot carry UDP; UDP flows go on to the next rule (DIRECT when none matches)");
            // A UDP flow skips a rule whose chain cannot carry UDP: if rule 3 is such a rule,
            // matching resumes at rule 4.
            from = outcome.index + 1;
            continue;
        }
        decision.rule = rule.type;
        decision.rulePayload = rule.payload;
        co_return markGroupsUsed(std::move(decision));
    }
}

void EngineRouter::tellUdpLine(config::LogLevel level, const std::string &rule, const OutboundChain &line,
                               const std::string &what)
{
    const auto name = chainName(line);
    // The key joins rule and line name with a unit separator. The line is logged only when first()
    // reports the key as new, so repeated flows do not repeat it.
    if (shared_->toldUdpLines.first(rule + '\x1f' + name))
        shared_->log(level, "[Rule] " + rule + ": " + name + " " + what);
}

} // namespace tamsk::net
