#pragma once

#include "net/routing/chain_resolver.h"
#include "net/engine.h"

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

// An engine listening on a free loopback mixed port (unless the configuration names one), built from a configuration in the dialect's JSON form.
// Defaults: mode rule, short time-outs suitable for tests.
class EngineFixture
{
public:
    using Tweak = std::function<void(EngineSettings &)>;

    explicit EngineFixture(nlohmann::json config, std::shared_ptr<const ChainResolver> resolver = nullptr,
                           EngineCallbacks callbacks = {}, Tweak tweak = {});
    Engine &engine() { return *engine_; }
    std::uint16_t port() const { return port_; }
    // Applies `config` with the fixture's defaults filled in; returns the engine's error text.
    std::string apply(nlohmann::json config);
    static EngineConfiguration configuration(const nlohmann::json &config);

private:
    std::unique_ptr<Engine> engine_;
    std::uint16_t port_ = 0;
    Tweak tweak_;
};

// Polls `condition` until it holds or `timeout` passes.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tamsk::net::fixtures
