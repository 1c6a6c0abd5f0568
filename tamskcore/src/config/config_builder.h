#pragma once

#include "common/json.h"
#include "config/core_config.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsk::config {

struct BuildOptions
{
    // The core's home directory: relative provider paths are taken from it and no provider path may
    // leave it. Unknown before initialisation, when only the form of the paths is checked.
    std::optional<std::filesystem::path> home;
    // Why the data plane cannot carry a proxy of a kind it speaks (an unsupported cipher); nothing when it can.
    // Unset: the proxies' own fields are all that is checked.
    std::function<std::optional<std::string>(const ProxyConfig &)> whyNotCarried;
};

struct BuildResult
{
    std::shared_ptr<const CoreConfig> config; // set when there is no fault
    std::vector<std::string> faults;

    // Every fault on its own line.
    std::string faultText() const;
};

// Reads and checks a parsed configuration: names, group members, rule lines and their targets, ports,
// providers and the DNS and TUN sections. A null document is the empty configuration.
BuildResult buildCoreConfig(const Json &document, const BuildOptions &options);

} // namespace tamsk::config
