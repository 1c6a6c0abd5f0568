#pragma once

#include "config/core_config.h"
#include "config/runtime_settings.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// What the engine needs beyond the configuration: values no profile sets.
struct EngineTuning
{
    std::string globalTarget = "GLOBAL"; // the group global mode sends everything to
    std::chrono::milliseconds dialTimeout{10000};
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds firstReplyTimeout{15000};
    std::chrono::milliseconds tcpIdleTimeout{300000};
    std::chrono::milliseconds udpIdleTimeout{60000};
};

// Everything the engine is built from: the configuration as loaded and checked (rules, rule providers, hosts,
// DNS), the settings in force now (the configuration's, with the application's live updates laid over them),
// and the proxies to build outbounds for.
struct EngineConfiguration
{
    std::shared_ptr<const config::CoreConfig> config = std::make_shared<const config::CoreConfig>();
    config::RuntimeSettings settings;
    // The profile's and its proxy providers'. Shared, not copied: a large profile has tens of thousands.
    std::vector<std::shared_ptr<const config::ProxyConfig>> proxies;
    EngineTuning tuning;

    // A configuration with its own settings and proxies.
    static EngineConfiguration from(std::shared_ptr<const config::CoreConfig> config);
};

} // namespace tamsk::net
