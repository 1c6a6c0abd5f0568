#pragma once

#include "common/log.h"
#include "net/dns/dns_resolver.h"
#include "net/health/health_check_scheduler.h"
#include "net/io/once_per_key.h"
#include "net/routing/routing_state.h"

#include <atomic>
#include <mutex>

namespace tamsk::net {

// What the engine's router and the engine share: the current compiled configuration, the group model, the
// mode and the log.
struct EngineShared
{
    explicit EngineShared(LogSink sink) : sink(std::move(sink)) {}

    HostResolver resolver;
    std::atomic<config::Mode> mode{config::Mode::Rule};
    std::atomic<config::LogLevel> logLevel{config::LogLevel::Info};
    LogSink sink;
    // Log lines of the router and the inbounds that each flow would repeat, told once per rule and line.
    OncePerKey toldUdpLines;

    std::shared_ptr<const RoutingState> state() const;
    void setState(std::shared_ptr<const RoutingState> state);
    std::shared_ptr<const ChainResolver> chainResolver() const;
    void setChainResolver(std::shared_ptr<const ChainResolver> resolver);
    // The resolver of the "dns" section; null while the section is off.
    std::shared_ptr<DnsResolver> dns() const;
    void setDns(std::shared_ptr<DnsResolver> dns);
    void log(config::LogLevel level, const std::string &text) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RoutingState> state_;
    std::shared_ptr<const ChainResolver> chainResolver_;
    std::shared_ptr<DnsResolver> dns_;
};

// Routes by mode. A target that is a fake address of the DNS resolver becomes the name it stands for first,
// so rules match the name and the connection is dialled by it. Direct sends everything to DIRECT, global to the global
// target's chain, rule runs the rules (resolving the host when an address rule needs it). In rule mode a UDP flow skips
// rules whose chain cannot carry UDP; when no rule matches, the connection goes DIRECT. In global mode such a flow is
// dropped by the inbound; the router says so. The groups a connection passes count as used for lazy health checks.
class EngineRouter final : public Router
{
public:
    EngineRouter(std::shared_ptr<EngineShared> shared, std::shared_ptr<HealthCheckScheduler> health)
        : shared_(std::move(shared)), health_(std::move(health))
    {
    }
    awaitable<RouteDecision> route(Metadata &metadata) override;

private:
    RouteDecision markGroupsUsed(RouteDecision decision) const;
    // Says once per rule and line that a UDP flow cannot take the line: `what` follows the line's name.
    void tellUdpLine(config::LogLevel level, const std::string &rule, const OutboundChain &line,
                     const std::string &what);

    std::shared_ptr<EngineShared> shared_;
    std::shared_ptr<HealthCheckScheduler> health_;
};

} // namespace tamsk::net
