#pragma once

#include "common/json.h"
#include "config/core_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The proxy and rule providers of a configuration as their files on disk are now. Downloading them is
// the data plane's work; the control plane reads what is there.
namespace tamsk::providers {

// The usable proxies of a proxy provider (its file, or its inline payload), after the provider's
// filters. Problems (missing file, faulty entries) are appended to `notes`.
std::vector<config::ProxyConfig> loadProviderProxies(const config::ProxyProviderConfig &provider,
                                                     std::vector<std::string> &notes);

// The proxies of every proxy provider of the configuration.
std::vector<config::ProxyConfig> loadAllProviderProxies(const config::CoreConfig &config,
                                                        std::vector<std::string> &notes);

// Whether a provider has content now: its file exists, or it is inline.
bool providerHasContent(const config::CoreConfig &config, std::string_view name);

// The providers as the application reads them: objects with "name", "type" (Proxy or Rule),
// "vehicle-type" (HTTP, File or Inline), "path", "count" and "update-at".
Json describeProviders(const config::CoreConfig &config);
std::optional<Json> describeProvider(const config::CoreConfig &config, std::string_view name);

} // namespace tamsk::providers
