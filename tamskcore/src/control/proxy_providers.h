#pragma once

#include "config/core_config.h"
#include "control/provider_files.h"
#include "data_plane/data_plane.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamsk::control {

class EventHub;

using ProviderContents = std::map<std::string, ProxyProviderContent, std::less<>>;

// Keeps the proxy providers of the running configuration current. An http provider is downloaded to its path
// (through its "proxy", DIRECT by default) when its file is missing or older than its interval, then at each
// interval; a file provider with an interval is read again when its file changed, looked at each interval.
// A download or file that is not a usable proxy list leaves the last good list in place, and the log says so.
// Every new list goes to `onNewProxies`, then out as a "loaded" event. Runs on the core's event loop; parsing
// and writing run on the workers.
class ProxyProviders
{
public:
    using NewProxies = std::function<void(const std::string &provider)>;

    ProxyProviders(EventHub &events, data_plane::DataPlane &dataPlane, boost::asio::any_io_executor executor,
                   boost::asio::thread_pool &workers, NewProxies onNewProxies);
    ~ProxyProviders();

    // A configuration was loaded with the providers' contents as they were on disk; the schedules of the
    // previous one stop.
    void start(std::shared_ptr<const config::CoreConfig> config, ProviderContents contents);
    void stop();

    // Downloads (http) or rereads (file) one provider now: empty on success, else why not (the last good list
    // stays). "" for inline providers, which have nothing to fetch.
    boost::asio::awaitable<std::string> update(std::string name);

    // Every provider's proxies, in the configuration's provider order.
    std::vector<config::ProxyConfig> proxies() const;
    const ProviderContents &contents() const
    {
        return contents_;
    }

private:
    boost::asio::awaitable<void> keepCurrent(std::string name, std::uint64_t generation);
    boost::asio::awaitable<Result<data_plane::Download>> fetch(config::ProxyProviderConfig provider);
    const config::ProxyProviderConfig *definition(std::string_view name) const;

    EventHub &events_;
    data_plane::DataPlane &dataPlane_;
    boost::asio::any_io_executor executor_;
    boost::asio::thread_pool &workers_;
    NewProxies onNewProxies_;
    std::shared_ptr<const config::CoreConfig> config_;
    ProviderContents contents_;
    std::uint64_t generation_ = 0;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> timers_;
};

} // namespace tamsk::control
