#pragma once

#include "data_plane/data_plane.h"

namespace tamsk::data_plane {

// A data plane that carries no traffic: it accepts every configuration, reports its listener as
// started without listening, measures no delay (-1) and counts nothing. The control plane runs
// against it until the real one is plugged in.
class IdleDataPlane final : public DataPlane
{
public:
    explicit IdleDataPlane(const DataPlaneHost &host);

    Result<void> applyConfig(std::shared_ptr<const config::CoreConfig> config,
                             std::shared_ptr<proxy::GroupModel> groups) override;
    Result<void> applySettings(const config::RuntimeSettings &settings) override;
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
    boost::asio::awaitable<Result<Download>> download(std::string url, std::string via,
                                                      std::chrono::milliseconds timeout, std::size_t maxBytes) override;
    boost::asio::awaitable<Result<void>> updateRuleProvider(std::string name) override;
    void runProviderHealthCheck(const std::string &provider) override;
    void shutdown() override;

private:
    EventSink &events_;
    bool listening_ = false;
};

} // namespace tamsk::data_plane
