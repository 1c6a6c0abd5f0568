/*
 * Helpers for engine tests: a name-to-route map that acts as a chain resolver, builders that turn
 * JSON profiles or rule lines into config types, an EngineFixture that applies a config and starts
 * the listener, a log collector, and blocking helpers. The builders throw runtime_error carrying
 * the fault text. EngineFixture::configuration picks a free mixed port unless the JSON names one
 * and sets the dial and handshake timeouts to 3 s. apply passes that result through the tweak into
 * the engine and returns any error as a string.
 */
#include "support/engine_fixture.h"
#include "test_ports/free_loopback_port.h"

#include "support/external_daemon.h"

#include "config/config_builder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace tamsk::net::fixtures {

// `hops` must not be empty. When `chains` is empty it defaults to the last hop and then the name,
// unless the two are equal: hops {"a","b"} for name "c" give {"b","c"}, and for name "b" they give
// {"b"}. Setting a name again replaces its route.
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

// The route is returned by value while the lock is held.
std::optional<ChainResolver::Route> MapChainResolver::resolve(const std::string &name) const
{
    std::lock_guard lock(mutex_);
    auto it = routes_.find(name);
    if (it == routes_.end())
        return std::nullopt;
    return it->second;
}

std::shared_ptr<const config::CoreConfig> coreConfig(const nlohmann::json &profile)
{
    auto built = config::buildCoreConfig(Json(profile), config::BuildOptions{});
    if (!built.config)
        throw std::runtime_error(built.faultText());
    return built.config;
}

std::vector<config::RuleLine> ruleLines(const std::vector<std::string> &lines)
{
    std::vector<config::RuleLine> rules;
    for (const auto &line : lines) {
        auto parsed = config::parseRuleLine(line);
        if (!parsed)
            throw std::runtime_error(parsed.fault());
        rules.push_back(std::move(*parsed));
    }
    return rules;
}

// The definition is wrapped as the only entry under "rule-providers", and the first built provider
// is returned.
config::RuleProviderConfig ruleProviderConfig(const std::string &name, const nlohmann::json &definition)
{
    return coreConfig({{"rule-providers", {{name, definition}}}})->ruleProviders.at(0);
}

config::ProxyConfig proxyConfig(const nlohmann::json &definition)
{
    return coreConfig({{"proxies", {definition}}})->proxies.at(0);
}

// A new port is picked on every call, so calling this again after a bind failure gets a different
// port.
EngineConfiguration EngineFixture::configuration(const nlohmann::json &config)
{
    auto configuration = EngineConfiguration::from(coreConfig(config));
    if (!config.contains("mixed-port"))
        configuration.settings.ports.mixedPort = test_ports::freeLoopbackPort();
    configuration.tuning.dialTimeout = std::chrono::milliseconds(3000);
    configuration.tuning.handshakeTimeout = std::chrono::milliseconds(3000);
    return configuration;
}

EngineFixture::EngineFixture(nlohmann::json config, std::shared_ptr<const ChainResolver> resolver,
                             EngineCallbacks callbacks, Tweak tweak)
    : engine_(std::make_unique<Engine>(std::move(callbacks), 2)), tweak_(std::move(tweak))
{
    if (resolver)
        engine_->setChainResolver(std::move(resolver));
    // A port picked for the test can be taken by another test's listener before ours binds it, when many run at
    // once: a fresh one is picked then.
    const bool portPicked = !config.contains("mixed-port");
    // The fixture retries only when it picked the port itself, the fault reports the address as in
    // use, and fewer than 5 attempts have run. Each retry stops the listener and applies the
    // config again, which picks a fresh port.
    for (int attempt = 1;; ++attempt) {
        if (auto error = apply(config); !error.empty())
            throw std::runtime_error("engine configuration: " + error);
        auto started = engine_->startListener();
        if (started)
            break;
        if (!portPicked || attempt == 5 || started.fault().find("Address already in use") == std::string::npos)
            throw std::runtime_error("engine listener: " + started.fault());
        engine_->stopListener();
    }
    // The port is read back from the engine, since configuration may have picked it.
    port_ = engine_->mixedPort();
}

// An empty string means the engine accepted the config. A runtime_error from the builders becomes
// the returned text.
std::string EngineFixture::apply(nlohmann::json config)
{
    try {
        auto c = configuration(config);
        if (tweak_)
            tweak_(c.tuning);
        auto applied = engine_->apply(std::move(c));
        return applied ? std::string() : applied.fault();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
}

std::string EngineFixture::validate(const nlohmann::json &config) const
{
    try {
        auto usable = engine_->validate(configuration(config));
        return usable ? std::string() : usable.fault();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
}

EngineCallbacks WarningLog::callbacks()
{
    EngineCallbacks callbacks;
    // Only lines whose level lies between lowest_ and Warning are kept. The list is guarded by
    // mutex_, which the readers also take.
    callbacks.log = [this](tamsk::config::LogLevel level, const std::string &text) {
        if (level >= lowest_ && level <= tamsk::config::LogLevel::Warning) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        }
    };
    return callbacks;
}

bool WarningLog::contains(const std::string &part) const
{
    return text().find(part) != std::string::npos;
}

// This counts matching lines, not the number of times `part` occurs.
std::size_t WarningLog::count(const std::string &part) const
{
    std::lock_guard lock(mutex_);
    return std::ranges::count_if(lines_, [&](const auto &line) { return line.find(part) != std::string::npos; });
}

std::string WarningLog::text() const
{
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto &line : lines_)
        all += line + "\n";
    return all;
}

// Blocks the calling thread, running its own io_context until testDelay completes. get() then
// returns the delay or rethrows what the coroutine threw.
int delayOf(Engine &engine, const std::string &name, const std::string &url, std::chrono::milliseconds timeout)
{
    boost::asio::io_context caller;
    auto delay = boost::asio::co_spawn(caller, engine.testDelay(name, url, timeout), boost::asio::use_future);
    caller.run();
    return delay.get();
}

// The condition is checked at least once, even with a zero timeout, and then every 10 ms until it
// holds or the deadline has passed.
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
