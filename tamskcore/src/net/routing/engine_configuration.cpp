/*
 * Builds an engine configuration from a loaded configuration alone; settings and proxies are
 * derived before the pointer is moved into the result.
 */
#include "net/routing/engine_configuration.h"

namespace tamsk::net {

EngineConfiguration EngineConfiguration::from(std::shared_ptr<const config::CoreConfig> config)
{
    EngineConfiguration configuration;
    configuration.settings = config::settingsFrom(*config);
    configuration.proxies = config::sharedProxies(config);
    configuration.config = std::move(config);
    return configuration;
}

} // namespace tamsk::net
