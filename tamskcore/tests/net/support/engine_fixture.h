#pragma once

#include "net/engine.h"
#include "net/routing/chain_resolver.h"

#include <map>
#include <mutex>

namespace tamsk::net::fixtures {

// A group model for tests: names mapped to routes, changeable while the engine runs.
class MapChainResolver final : public ChainResolver
{
public:
    void set(const std::string &name, std::vector<std::string> hops, std::vector<std::string> chains = {});
    std::optional<Route> resolve(const std::string &name) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
};

// A profile in the dialect's JSON form read as the core reads it; throws std::runtime_error with the faults.
std::shared_ptr<const config::CoreConfig> coreConfig(const nlohmann::json &profile);
// Rule lines as the configuration parses them; throws std::runtime_error for a faulty line.
std::vector<config::RuleLine> ruleLines(const std::vector<std::string> &lines);
// One entry of "rule-providers" / of "proxies", read as the configuration reads it; throws std::runtime_error.
config::RuleProviderConfig ruleProviderConfig(const std::string &name, const nlohmann::json &definition);
config::ProxyConfig proxyConfig(const nlohmann::json &definition);

// An engine listening on a free loopback mixed port (unless the configuration names one), built from a configuration in
// the dialect's JSON form. Defaults: mode rule, short time-outs suitable for tests.
class EngineFixture
{
public:
    using Tweak = std::function<void(EngineTuning &)>;

    explicit EngineFixture(nlohmann::json config, std::shared_ptr<const ChainResolver> resolver = nullptr,
                           EngineCallbacks callbacks = {}, Tweak tweak = {});
    Engine &engine()
    {
        return *engine_;
    }
    std::uint16_t port() const
    {
        return port_;
    }
    // Applies `config` with the fixture's defaults filled in; returns the configuration's faults or the engine's
    // error text.
    std::string apply(nlohmann::json config);
    // What applying `config` would say, without applying it.
    std::string validate(const nlohmann::json &config) const;
    // Throws std::runtime_error for a configuration with faults.
    static EngineConfiguration configuration(const nlohmann::json &config);

private:
    std::unique_ptr<Engine> engine_;
    std::uint16_t port_ = 0;
    Tweak tweak_;
};

// The warnings an engine logs (or its lines from `lowest` up to warnings), for EngineCallbacks.
class WarningLog
{
public:
    explicit WarningLog(tamsk::config::LogLevel lowest = tamsk::config::LogLevel::Warning) : lowest_(lowest) {}
    EngineCallbacks callbacks();
    bool contains(const std::string &part) const;
    // The lines that contain `part`.
    std::size_t count(const std::string &part) const;
    std::string text() const;

private:
    tamsk::config::LogLevel lowest_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A delay test of the line `name` through the engine: the milliseconds, or -1 for a failure.
int delayOf(Engine &engine, const std::string &name, const std::string &url,
            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Polls `condition` until it holds or `timeout` passes.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tamsk::net::fixtures
