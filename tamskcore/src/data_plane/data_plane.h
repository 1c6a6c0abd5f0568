#pragma once

#include "common/json.h"
#include "common/result.h"
#include "config/core_config.h"
#include "config/runtime_settings.h"
#include "data_plane/event_sink.h"
#include "proxy/groups.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tamsk::data_plane {

// What the data plane is built with.
struct DataPlaneHost
{
    // The core's event loop: the link and the control plane run on it, one thread.
    boost::asio::any_io_executor executor;
    EventSink &events;
};

// A downloaded file: the body of a 200 answer and the answer's headers (names in lower case).
struct Download
{
    std::string body;
    std::map<std::string, std::string> headers;
};

struct TrafficSample
{
    std::int64_t up = 0;
    std::int64_t down = 0;
};

// The part of the core that carries traffic: listeners, outbounds, rule matching, DNS, delay tests and
// traffic counting. The control plane owns the configuration and the link and calls in here; every
// member is called on the host's executor.
class DataPlane
{
public:
    virtual ~DataPlane() = default;

    // Why this data plane cannot carry a proxy of a kind it speaks (an unsupported cipher), for validateConfig;
    // nothing when it can. Called on worker threads.
    virtual std::optional<std::string> whyNotCarried(const config::ProxyConfig &) const
    {
        return std::nullopt;
    }

    // A configuration was loaded. Route through `groups` from now on (GroupModel::resolve gives the
    // chain for a rule's target; feed delay results back with GroupModel::recordDelay). On a fault the
    // control plane keeps the previous configuration.
    virtual Result<void> applyConfig(std::shared_ptr<const config::CoreConfig> config,
                                     std::shared_ptr<proxy::GroupModel> groups) = 0;
    // The settings changed (ports, mode, LAN access, log level, ...). Running listeners follow a change
    // of port or LAN access; when one cannot, the fault says why and the previous settings stay in force.
    virtual Result<void> applySettings(const config::RuntimeSettings &settings) = 0;
    // What the last applySettings (or load) left under way: a port awaited while closing connections of another
    // program hold it, the old port serving meanwhile; the move ends on its own with a log line. Empty when
    // nothing waits.
    virtual std::string awaitedPorts() const
    {
        return {};
    }

    // What became of a configuration loaded with the settings it brings.
    struct LoadApplied
    {
        Result<void> config;   // on a fault the previous configuration stays, and nothing else changed
        Result<void> settings; // on a fault the configuration runs with the previous settings
    };
    // applyConfig and then applySettings, for a data plane that can do both in one rebuild.
    virtual LoadApplied applyConfigWithSettings(std::shared_ptr<const config::CoreConfig> config,
                                                std::shared_ptr<proxy::GroupModel> groups,
                                                const config::RuntimeSettings &settings)
    {
        if (auto applied = applyConfig(std::move(config), std::move(groups)); !applied)
            return {std::move(applied), {}};
        return {{}, applySettings(settings)};
    }

    // The home directory is known (initKelvo): records that must outlive a killed core (the routes TUN
    // adds) are kept there, and what an earlier run left is undone now.
    virtual void setHomeDirectory(const std::filesystem::path &) {}

    virtual bool startListener() = 0;
    virtual bool stopListener() = 0;

    // The delay of `name` (a proxy or group, through its current chain) to `url` in milliseconds, or -1
    // when it fails or does not answer within `timeout`.
    virtual boost::asio::awaitable<int> testDelay(std::string name, std::string url,
                                                  std::chrono::milliseconds timeout) = 0;

    // Bytes per second of the latest second, and the totals since the last reset. `onlyProxied` leaves
    // out connections that went DIRECT.
    virtual TrafficSample traffic(bool onlyProxied) = 0;
    virtual TrafficSample totalTraffic(bool onlyProxied) = 0;
    virtual void resetTraffic() = 0;

    // Close every tracked connection.
    virtual void closeConnections() = 0;
    // Close the connections whose chain is no longer what their rule's target resolves to now.
    virtual void resetConnections() = 0;
    // {"downloadTotal", "uploadTotal", "connections": [tracker info, ...]}
    virtual Json connections() = 0;
    virtual bool closeConnection(std::string_view id) = 0;

    // An HTTP(S) GET through `via` (a proxy or group of the running configuration, or DIRECT), for geo-data and
    // provider updates. A fault for anything but a 200 answer.
    virtual boost::asio::awaitable<Result<Download>>
    download(std::string url, std::string via, std::chrono::milliseconds timeout, std::size_t maxBytes) = 0;

    // The rule providers as they are loaded now: name -> {"count", "update-at"}; empty without a network engine.
    virtual Json ruleProviders()
    {
        return Json::object();
    }
    // Downloads (http) or rereads (file) one rule provider now.
    virtual boost::asio::awaitable<Result<void>> updateRuleProvider(std::string name) = 0;
    // Runs one round of a proxy provider's health check now.
    virtual void runProviderHealthCheck(const std::string &provider) = 0;

    // A geo-data file in the home directory was replaced: rules and DNS filters that use it read it again.
    virtual void reloadGeoData() {}

    // The link closed: stop listening and close every connection.
    virtual void shutdown() = 0;
};

using DataPlaneFactory = std::function<std::unique_ptr<DataPlane>(const DataPlaneHost &)>;

// The data plane this build of the core runs; defined by the executable, not the control library.
std::unique_ptr<DataPlane> createDefaultDataPlane(const DataPlaneHost &host);

} // namespace tamsk::data_plane
