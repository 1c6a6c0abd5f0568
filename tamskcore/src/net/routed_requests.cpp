/*
 * Sends the engine's own delay tests and HTTP GETs along the route that the current routing state
 * gives a name. It also builds the dial context for those requests from the shared resolver, the
 * state's dial options, the engine's own listeners and the sink. Each request reads the state from
 * the shared engine data when it starts, so a configuration swapped in between two requests is
 * picked up.
 */
#include "net/routed_requests.h"

#include "net/health/delay_tester.h"
#include "net/io/net_error.h"

namespace tamsk::net {

RoutedRequests::RoutedRequests(std::shared_ptr<EngineShared> shared, std::shared_ptr<OwnListeners> ownListeners)
    : shared_(std::move(shared)), ownListeners_(std::move(ownListeners))
{
}

DialContext RoutedRequests::dialContext(const RoutingState &state) const
{
    return DialContext{&shared_->resolver, state.dialOptions(), ownListeners_, shared_->sink};
}

RouteDecision RoutedRequests::resolve(const RoutingState &state, const std::string &name) const
{
    // The chain resolver is taken from the shared engine data on each call rather than kept, so
    // the route follows the group choices in force at that moment.
    auto resolver = shared_->chainResolver();
    return state.resolveTarget(name, resolver.get());
}

awaitable<int> RoutedRequests::delay(std::string name, std::string urlText, std::chrono::milliseconds timeout) const
{
    auto state = shared_->state();
    auto url = Url::parse(urlText);
    // A missing state or an unparsable URL reports -1, the same value as a failed measurement,
    // instead of throwing.
    if (!state || !url)
        co_return -1;
    RouteDecision decision;
    try {
        decision = resolve(*state, name);
    } catch (const system_error &) {
        co_return -1;
    }
    auto context = dialContext(*state);
    DelayTestOptions options;
    options.timeout = timeout;
    options.unified = state->settings.unifiedDelay;
    co_return co_await measureDelay(decision.chain, *url, context, options);
}

awaitable<HttpGetResult> RoutedRequests::fetch(std::string urlText, std::string via, HttpGetOptions options) const
{
    auto state = shared_->state();
    if (!state)
        throwNetError(NetErrc::noRoute, "no configuration");
    auto url = Url::parse(urlText);
    if (!url)
        throwNetError(NetErrc::badConfiguration, "not a usable address: " + urlText);
    // An empty `via` is taken as DIRECT, so the GET goes without a proxy.
    auto chain = resolve(*state, via.empty() ? std::string("DIRECT") : via).chain;
    auto context = dialContext(*state);
    co_return co_await net::httpGet(*url, chain, context, options);
}

} // namespace tamsk::net
