#include "support/engine_fixture.h"

#include "support/external_daemon.h"

#include <stdexcept>
#include <functional>
#include <thread>

namespace tamsk::net::fixtures {

void MapChainResolver::set(const std::string &name, std::vector<std::string> hops, std::vector<std::string> chains)
{
    std::lock_guard lock(mutex_);
    if (chains.empty()) {
        chains = {hops.back()};
        if (hops.back() != name)
            chains.push_back(name);
    }
    routes_[name] = Route{std::move(hops), std::move(chains)};
}

std::optional<ChainResolver::Route> MapChainResolver::resolve(const std::string &name) const
{
    std::lock_guard lock(mutex_);
    auto it = routes_.find(name);
    if (it == routes_.end())
        return std::nullopt;
    return it->second;
}

EngineConfiguration EngineFixture::configuration(const nlohmann::json &config)
{
    auto configuration = EngineConfiguration::fromConfig(config);
    if (!config.contains("mixed-port"))
        configuration.settings.mixedPort = freeLoopbackPort();
    configuration.settings.dialTimeout = std::chrono::milliseconds(3000);
    configuration.settings.handshakeTimeout = std::chrono::milliseconds(3000);
    return configuration;
}

EngineFixture::EngineFixture(nlohmann::json config, std::shared_ptr<const ChainResolver> resolver,
                             EngineCallbacks callbacks, Tweak tweak)
    : engine_(std::make_unique<Engine>(std::move(callbacks), 2)), tweak_(std::move(tweak))
{
    if (resolver)
        engine_->setChainResolver(std::move(resolver));
    if (auto error = apply(std::move(config)); !error.empty())
        throw std::runtime_error("engine configuration: " + error);
    if (auto error = engine_->startListener(); !error.empty())
        throw std::runtime_error("engine listener: " + error);
    port_ = engine_->mixedPort();
}

std::string EngineFixture::apply(nlohmann::json config)
{
    auto c = configuration(config);
    if (tweak_)
        tweak_(c.settings);
    return engine_->apply(std::move(c));
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tamsk::net::fixtures
