#pragma once

#include "net/host_resolver.h"
#include "net/routing_state.h"

#include <atomic>
#include <mutex>

namespace tamsk::net {

// What the engine's router and the engine share: the current compiled configuration, the group model, the
// mode and the log.
struct EngineShared
{
    explicit EngineShared(LogSink sink) : sink(std::move(sink)) {}

    HostResolver resolver;
    std::atomic<Mode> mode{Mode::rule};
    std::atomic<LogLevel> logLevel{LogLevel::info};
    LogSink sink;

    std::shared_ptr<const RoutingState> state() const;
    void setState(std::shared_ptr<const RoutingState> state);
    std::shared_ptr<const ChainResolver> chainResolver() const;
    void setChainResolver(std::shared_ptr<const ChainResolver> resolver);
    void log(LogLevel level, const std::string &text) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RoutingState> state_;
    std::shared_ptr<const ChainResolver> chainResolver_;
};

// Routes by mode: direct sends everything to DIRECT, global to the global target's chain, rule runs the rules
// (resolving the host when an address rule needs it). In rule mode a UDP flow skips rules whose chain cannot
// carry UDP; when no rule matches, the connection goes DIRECT.
class EngineRouter final : public Router
{
public:
    explicit EngineRouter(std::shared_ptr<EngineShared> shared) : shared_(std::move(shared)) {}
    awaitable<RouteDecision> route(Metadata &metadata) override;

private:
    std::shared_ptr<EngineShared> shared_;
};

} // namespace tamsk::net
