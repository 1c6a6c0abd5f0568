#include "net/routing/engine_configuration.h"

namespace tamsk::net {

EngineConfiguration EngineConfiguration::from(std::shared_ptr<const config::CoreConfig> config)
{
    EngineConfiguration configuration;
    configuration.settings = config::settingsFrom(*config);
    configuration.proxies.reserve(config->proxies.size());
    for (const auto &proxy : config->proxies) // each keeps the configuration it lies in alive
        configuration.proxies.emplace_back(config, &proxy);
    configuration.config = std::move(config);
    return configuration;
}

} // namespace tamsk::net
