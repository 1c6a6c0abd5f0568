#pragma once

#include "common/json.h"
#include "config/core_config.h"
#include "config/profile_cache.h"
#include "engine/data_plane.h"
#include "engine/runtime_settings.h"
#include "link/messages.h"
#include "proxy/groups.h"

#include <filesystem>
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
    std::vector<std::string> notes; // for the log: skipped selections, provider problems
    std::string error;              // set when the configuration cannot be loaded
};

SetupRequest parseSetupRequest(const Json &data);

// Reads "config.yaml" in `home` (through `profiles`) and builds its configuration and group model. Touches
// no other shared state, so it runs on a worker thread.
PreparedConfig prepareConfig(config::ProfileCache &profiles, const std::filesystem::path &home,
                             const SetupRequest &request);

// The state the application drives: the home directory, the loaded configuration with its group model,
// and the runtime settings. Runs on the core's event loop.
class ControlPlane
{
public:
    // With a `homeRoot` (a core that runs with more rights than the user it serves), the home directory
    // must lie inside it, and the files the application names must lie inside the home directory.
    ControlPlane(EventHub &events, engine::DataPlane &dataPlane,
                 std::optional<std::filesystem::path> homeRoot = std::nullopt);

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

    // Switches to a prepared configuration: the data plane first, then the settings taken from it.
    // Empty on success, else the reason (the previous configuration stays).
    std::string commit(PreparedConfig prepared);
    // updateConfig: the live settings. Empty on success, else the reason.
    std::string updateSettings(const Json &data);

    link::JsonText proxies();
    // changeProxy: {"group-name", "proxy-name"}. Empty on success, else the reason.
    std::string changeProxy(const Json &data);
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
    const engine::RuntimeSettings &settings() const
    {
        return settings_;
    }

private:
    EventHub &events_;
    engine::DataPlane &dataPlane_;
    std::optional<std::filesystem::path> homeRoot_;
    bool initialized_ = false;
    std::filesystem::path home_;
    std::shared_ptr<const config::CoreConfig> config_;
    std::shared_ptr<proxy::GroupModel> groups_;
    engine::RuntimeSettings settings_;
};

} // namespace tamsk::control
