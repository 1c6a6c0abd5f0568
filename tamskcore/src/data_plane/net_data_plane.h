#pragma once

#include "data_plane/data_plane.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace tamsk::net {
class Engine;
} // namespace tamsk::net

namespace tamsk::data_plane {

// The data plane that carries traffic: the net engine (listeners, outbounds, rules, delay tests, connection
// tracking) behind the control plane's seam. Routing asks the control plane's group model for the chain of
// every rule target; the health checks of url-test and fallback groups feed their delays back into it. The
// engine's events go out through the host's EventSink.
class NetDataPlane final : public DataPlane
{
public:
    explicit NetDataPlane(const DataPlaneHost &host);
    ~NetDataPlane() override;

    Result<void> applyConfig(std::shared_ptr<const config::CoreConfig> config,
                             std::shared_ptr<proxy::GroupModel> groups) override;
    Result<void> applySettings(const config::RuntimeSettings &settings) override;
    std::string awaitedPorts() const override;
    LoadApplied applyConfigWithSettings(std::shared_ptr<const config::CoreConfig> config,
                                        std::shared_ptr<proxy::GroupModel> groups,
                                        const config::RuntimeSettings &settings) override;
    void setHomeDirectory(const std::filesystem::path &home) override;
    bool startListener() override;
    bool stopListener() override;
    boost::asio::awaitable<int> testDelay(std::string name, std::string url,
                                          std::chrono::milliseconds timeout) override;
    TrafficSample traffic(bool onlyProxied) override;
    TrafficSample totalTraffic(bool onlyProxied) override;
    void resetTraffic() override;
    void closeConnections() override;
    void resetConnections() override;
    Json connections() override;
    bool closeConnection(std::string_view id) override;
    void reloadGeoData() override;
    boost::asio::awaitable<Result<Download>> download(std::string url, std::string via,
                                                      std::chrono::milliseconds timeout, std::size_t maxBytes) override;
    boost::asio::awaitable<Result<void>> updateRuleProvider(std::string name) override;
    void runProviderHealthCheck(const std::string &provider) override;
    Json ruleProviders() override;
    void shutdown() override;
    std::optional<std::string> whyNotCarried(const config::ProxyConfig &proxy) const override;

private:
    Result<void> applyCurrent();
    void startHealthChecks();

    EventSink &events_;
    std::unique_ptr<net::Engine> engine_;
    std::shared_ptr<const config::CoreConfig> config_;
    std::shared_ptr<proxy::GroupModel> groups_;
    std::optional<config::RuntimeSettings> settings_;
    std::vector<std::shared_ptr<const config::ProxyConfig>> proxies_;
};

} // namespace tamsk::data_plane
