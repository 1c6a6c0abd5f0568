/*
 * Builds a CoreConfig from a parsed document in passes. The settings and sections come first, then
 * a table of every defined name, then groups and rules checked against that table. Faults
 * accumulate across all sections, so one run reports every problem it finds. Any fault discards
 * the configuration.
 */
#include "config/config_builder.h"

#include "config/names.h"
#include "config/sections.h"

namespace tamsk::config {

// One fault per line with no trailing newline; no faults gives empty text.
std::string BuildResult::faultText() const
{
    std::string text;
    for (const auto &fault : faults) {
        if (!text.empty())
            text += '\n';
        text += fault;
    }
    return text;
}

BuildResult buildCoreConfig(const Json &document, const BuildOptions &options)
{
    auto config = std::make_shared<CoreConfig>();
    // A null document is the default configuration with no faults.
    if (document.is_null())
        return {config, {}};
    if (!document.is_object())
        return {nullptr, {"the configuration must be a mapping of keys, got " + shown(document)}};

    Faults faults;
    Fields top(document, "", faults);
    detail::readSettings(top, *config, faults);
    // The geo-data directory is the home directory whenever that is known.
    if (options.home)
        config->geoDataDirectory = *options.home;
    if (const Json *dns = top.mapping("dns"))
        config->dns = detail::readDns(*dns, faults);
    if (const Json *tun = top.mapping("tun"))
        config->tun = detail::readTun(*tun, faults);
    if (const Json *proxies = top.list("proxies"))
        config->proxies = detail::readProxies(*proxies, options, faults);
    if (const Json *providers = top.mapping("proxy-providers"))
        config->proxyProviders = detail::readProxyProviders(*providers, options, faults);
    if (const Json *providers = top.mapping("rule-providers"))
        config->ruleProviders = detail::readRuleProviders(*providers, options, faults);

    // Names are gathered before groups and rules are read, so those can refer to proxies,
    // providers and sub-rules wherever they appear in the document.
    detail::NameTable names;
    for (const auto &proxy : config->proxies)
        names.proxies.insert(proxy.name);
    for (const auto &provider : config->proxyProviders)
        names.proxyProviders.insert(provider.name);
    for (const auto &provider : config->ruleProviders)
        names.ruleProviders.insert(provider.name);
    const Json *subRules = top.mapping("sub-rules");
    // A sub-rules name joins the table even when its value is not a list, so a rule naming it is
    // not also reported as unknown.
    if (subRules)
        for (auto it = subRules->begin(); it != subRules->end(); ++it)
            names.subRules.insert(it.key());

    if (const Json *groups = top.list("proxy-groups"))
        config->groups = detail::readGroups(*groups, names, faults);
    // Both checks run even when there is no proxy-groups key; the group list is then empty.
    detail::checkGroupMembers(config->groups, names, faults);
    detail::checkGroupLoops(config->groups, faults);

    if (const Json *rules = top.list("rules"))
        config->rules = detail::readRules(*rules, "rules", names, faults);
    if (subRules) {
        for (auto it = subRules->begin(); it != subRules->end(); ++it) {
            const std::string where = "sub-rules \"" + it.key() + "\"";
            // A bad entry is reported and skipped, and the other sub-rules are still read.
            if (!it->is_array()) {
                faults.add(where + ": must be a list of rule lines, got " + shown(*it));
                continue;
            }
            config->subRules.emplace_back(it.key(), detail::readRules(*it, where, names, faults));
        }
    }

    // Any fault drops the partly built configuration, and only the faults are returned.
    if (!faults.empty())
        return {nullptr, faults.list()};
    return {config, {}};
}

} // namespace tamsk::config
