#pragma once

#include "common/json.h"
#include "config/core_config.h"
#include "config/profile_cache.h"
#include "config/runtime_settings.h"
#include "control/proxy_providers.h"
#include "data_plane/data_plane.h"
#include "link/messages.h"
#include "proxy/groups.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsk::control {

class EventHub;

inline constexpr std::string_view notInitialized = "not initialized";
// The delay-test address when the application gives none.
inline constexpr std::string_view fallbackTestUrl = "https://www.gstatic.com/generate_204";

// What setupConfig asks for: the application's remembered selections and its test URL.
struct SetupRequest
{
    std::vector<std::pair<std::string, std::string>> selections;
    std::string testUrl;
};

// A configuration read and checked, ready to be switched to.
struct PreparedConfig
{
    std::shared_ptr<const config::CoreConfig> config;
    std::shared_ptr<proxy::GroupModel> groups;
    ProviderContents providerContents; // the proxy providers as they are on disk
    std::vector<std::string> notes;    // for the log: skipped selections, provider problems
    std::string error;                 // set when the configuration cannot be loaded
};

SetupRequest parseSetupRequest(const Json &data);

// Reads "config.yaml" in `home` (through `profiles`) and builds its configuration and group model. Touches
// no other shared state, so it runs on a worker thread.
PreparedConfig prepareConfig(config::ProfileCache &profiles, const std::filesystem::path &home,
                             const SetupRequest &request);

// The state the application drives: the home directory, the loaded configuration with its group model and
// providers, and the runtime settings. Its operations serve both the link and the external controller. Runs
// on the core's event loop (`executor`); parsing runs on `workers`.
class ControlPlane
{
public:
    // With a `homeRoot` (a core that runs with more rights than the user it serves), the home directory
    // must lie inside it, and the files the application names must lie inside the home directory.
    ControlPlane(EventHub &events, data_plane::DataPlane &dataPlane, boost::asio::any_io_executor executor,
                 boost::asio::thread_pool &workers, std::optional<std::filesystem::path> homeRoot = std::nullopt);

    // initKelvo: {"home-dir", "version"}. Throws std::invalid_argument.
    bool initialize(const Json &data);
    // A file the application names for reading (getConfig, validateConfig): the path itself, or, in a
    // confined core, only one inside the home directory once symbolic links are followed. Throws
    // std::invalid_argument.
    std::filesystem::path fileForApplication(const std::string &path) const;
    bool initialized() const
    {
        return initialized_;
    }
    const std::filesystem::path &home() const
    {
        return home_;
    }

    // Switches to a prepared configuration and the settings taken from it. Empty on success, else the reason
    // (the previous configuration stays); settings the data plane refuses (a port in use) are logged and the
    // configuration runs with the previous ones.
    std::string commit(PreparedConfig prepared);
    // What became of updateConfig's settings.
    struct SettingsUpdate
    {
        std::string fault;    // why they were refused, or why the controller they ask for does not listen
        std::string underway; // they were taken, and a port they name is awaited (DataPlane::awaitedPorts)
    };
    // updateConfig: the live settings.
    SettingsUpdate updateSettings(const Json &data);

    link::JsonText proxies();
    // changeProxy: {"group-name", "proxy-name"}. Empty on success, else the reason.
    std::string changeProxy(const Json &data);
    // The delay of a proxy or group to `url` (empty: the group's own test address, else the default one),
    // recorded in the group model: {"name", "url", "value"} with -1 for a failure. Throws
    // std::invalid_argument for an unknown name or a test address that is not http(s).
    boost::asio::awaitable<Json> testDelay(std::string name, std::string url, std::chrono::milliseconds timeout);

    // The providers as the application lists them (proxy providers first); one by name.
    Json providers() const;
    std::optional<Json> provider(std::string_view name) const;
    // updateExternalProvider: downloads or rereads one provider now. Empty on success, else why not.
    boost::asio::awaitable<std::string> updateProvider(std::string name);

    // Called with the settings in force after each change, for what follows them outside the data plane (the
    // external controller); a fault it returns is reported like a fault of the data plane.
    void setSettingsObserver(std::function<std::string(const config::RuntimeSettings &)> observer)
    {
        settingsObserver_ = std::move(observer);
    }
    // deleteFile: a path inside the home directory. Empty on success, else the reason.
    std::string deleteFile(const Json &data);

    std::shared_ptr<const config::CoreConfig> config() const
    {
        return config_;
    }
    std::shared_ptr<proxy::GroupModel> groups() const
    {
        return groups_;
    }
    const config::RuntimeSettings &settings() const
    {
        return settings_;
    }

private:
    void takeProviderProxies(const std::string &provider);
    std::string notifySettings();

    EventHub &events_;
    data_plane::DataPlane &dataPlane_;
    std::optional<std::filesystem::path> homeRoot_;
    bool initialized_ = false;
    std::filesystem::path home_;
    std::shared_ptr<const config::CoreConfig> config_;
    std::shared_ptr<proxy::GroupModel> groups_;
    config::RuntimeSettings settings_;
    ProxyProviders proxyProviders_;
    std::function<std::string(const config::RuntimeSettings &)> settingsObserver_;
};

} // namespace tamsk::control
