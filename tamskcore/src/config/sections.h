#pragma once

// The readers of the configuration's sections, shared by the builder and the provider loader.

#include "common/json.h"
#include "config/config_builder.h"
#include "config/core_config.h"
#include "config/fields.h"

#include <set>
#include <string>
#include <vector>

namespace tamsk::config::detail {

// Every name a group member, rule target or reference may use.
struct NameTable
{
    std::set<std::string, std::less<>> proxies;
    std::set<std::string, std::less<>> groups;
    std::set<std::string, std::less<>> proxyProviders;
    std::set<std::string, std::less<>> ruleProviders;
    std::set<std::string, std::less<>> subRules;

    bool isOutbound(std::string_view name) const; // a proxy, group or built-in outbound
};

void readSettings(Fields &top, CoreConfig &config, Faults &faults);
DnsConfig readDns(const Json &section, Faults &faults);
TunConfig readTun(const Json &section, Faults &faults);

std::optional<ProxyConfig> readProxy(const Json &item, const std::string &where, Faults &faults);
std::vector<ProxyConfig> readProxies(const Json &list, const BuildOptions &options, Faults &faults);

std::vector<ProxyProviderConfig> readProxyProviders(const Json &section, const BuildOptions &options, Faults &faults);
std::vector<RuleProviderConfig> readRuleProviders(const Json &section, const BuildOptions &options, Faults &faults);

std::vector<GroupConfig> readGroups(const Json &list, NameTable &names, Faults &faults);
void checkGroupMembers(const std::vector<GroupConfig> &groups, const NameTable &names, Faults &faults);
void checkGroupLoops(const std::vector<GroupConfig> &groups, Faults &faults);

std::vector<RuleLine> readRules(const Json &list, const std::string &where, const NameTable &names, Faults &faults);

} // namespace tamsk::config::detail
