#pragma once

#include "common/json.h"
#include "common/result.h"
#include "config/core_config.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The proxy and rule providers of a configuration: reading their content and describing them as the
// application lists them.
namespace tamsk::control {

// What a proxy provider holds now: its usable proxies after its filters, when they were loaded, and the
// traffic figures of the download's "subscription-userinfo" header.
struct ProxyProviderContent
{
    std::vector<config::ProxyConfig> proxies;
    std::optional<std::chrono::system_clock::time_point> updatedAt; // none: nothing loaded yet
    Json subscriptionInfo;                                          // {"Upload", "Download", "Total", "Expire"} or null
};

// The proxies of a provider document (YAML with a "proxies" list), after the provider's filters. A fault when
// the text is not such a list or holds no usable proxy; faulty entries of a usable list are appended to `notes`.
Result<std::vector<config::ProxyConfig>> readProviderProxies(const config::ProxyProviderConfig &provider,
                                                             std::string_view content, std::vector<std::string> &notes);

// A proxy provider as it is on disk now (its file, or its inline payload). Problems (missing file, faulty
// entries) are appended to `notes`.
ProxyProviderContent loadProviderContent(const config::ProxyProviderConfig &provider, std::vector<std::string> &notes);

// The "subscription-userinfo" header ("upload=1; download=2; total=3; expire=4") as {"Upload", "Download",
// "Total", "Expire"}; null when it names none of them.
Json subscriptionInfoFrom(std::string_view header);

// Whether a provider has content now: its file exists, or it is inline.
bool providerHasContent(const config::CoreConfig &config, std::string_view name);

// The objects the application reads: "name", "type" (Proxy or Rule), "vehicle-type" (HTTP, File or Inline),
// "path", "count", "update-at", and "subscription-info" for a proxy provider whose download named it, or
// "behavior" for a rule provider. `ruleFigures` holds the data plane's {"count", "update-at"} by rule provider.
Json describeProxyProvider(const config::ProxyProviderConfig &provider, const ProxyProviderContent &content);
Json describeRuleProvider(const config::RuleProviderConfig &provider, const Json &ruleFigures);

} // namespace tamsk::control
