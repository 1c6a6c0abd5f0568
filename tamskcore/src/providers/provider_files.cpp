/*
 * Reads the proxy and rule providers' files or inline payloads to list their proxies and to
 * describe each provider as JSON. `loadProviderProxies` parses and filters proxy entries and turns
 * the problems it meets into notes. `loadAllProviderProxies` joins its results over all proxy
 * providers. The `describe` helpers count entries and stamp an update time for `describeProviders`
 * and `describeProvider`, and any exception while counting a rule provider's file is turned into a
 * count of zero.
 */
#include "providers/provider_files.h"

#include "common/file_access.h"
#include "common/iso_time.h"
#include "common/text.h"
#include "config/fields.h"
#include "config/name_filter.h"
#include "config/profile_file.h"
#include "config/sections.h"
#include "config/yaml_json.h"

namespace tamsk::providers {
namespace {

// An enum value outside the cases gives an empty string.
std::string_view vehicleWord(config::ProviderVehicle vehicle)
{
    switch (vehicle) {
    case config::ProviderVehicle::Http:
        return "HTTP";
    case config::ProviderVehicle::File:
        return "File";
    case config::ProviderVehicle::Inline:
        return "Inline";
    }
    return {};
}

std::string_view behaviorWord(config::RuleBehavior behavior)
{
    switch (behavior) {
    case config::RuleBehavior::Domain:
        return "Domain";
    case config::RuleBehavior::IpCidr:
        return "IPCIDR";
    case config::RuleBehavior::Classical:
        return "Classical";
    }
    return {};
}

Json readProviderDocument(const std::filesystem::path &path)
{
    // The read is capped at `maxConfigFileBytes`; any exception from reading or parsing is left to
    // the caller.
    return config::yamlToJson(fs::readRegularFile(path, config::maxConfigFileBytes));
}

// Inline providers count their payload entries; text files count lines that are neither blank nor
// `#` comments after trimming, so "a\n\n# c\n b" counts 2; other formats count the YAML `payload`
// array, or 0 when there is none.
std::size_t countRules(const config::RuleProviderConfig &provider)
{
    if (provider.vehicle == config::ProviderVehicle::Inline)
        return provider.payload.size();
    if (provider.format == config::RuleFormat::Mrs)
        return 0; // binary rule sets are counted by the data plane that reads them
    const auto text = fs::readRegularFile(provider.path, config::maxConfigFileBytes);
    if (provider.format == config::RuleFormat::Text) {
        std::size_t count = 0;
        for (const auto &line : splitOn(text, '\n')) {
            const auto entry = trimmed(line);
            if (!entry.empty() && entry.front() != '#')
                ++count;
        }
        return count;
    }
    const auto document = config::yamlToJson(text);
    if (document.is_object() && document.contains("payload") && document["payload"].is_array())
        return document["payload"].size();
    return 0;
}

std::string updatedAt(const std::filesystem::path &path)
{
    // A file with no readable write time is stamped with the clock's epoch.
    return isoUtc(fs::lastWriteTime(path).value_or(std::chrono::system_clock::time_point{}));
}

std::size_t countProxies(const config::ProxyProviderConfig &provider)
{
    // The notes are thrown away; the count is of the proxies left after the provider's filters.
    std::vector<std::string> notes;
    return loadProviderProxies(provider, notes).size();
}

Json describe(const config::ProxyProviderConfig &provider)
{
    Json entry{{"name", provider.name}, {"type", "Proxy"}, {"vehicle-type", vehicleWord(provider.vehicle)}};
    if (!provider.path.empty())
        entry["path"] = provider.path.string();
    entry["count"] = countProxies(provider);
    // A provider without a path has no file time, so it is stamped with the current time.
    entry["update-at"] = provider.path.empty() ? isoUtc(std::chrono::system_clock::now()) : updatedAt(provider.path);
    return entry;
}

Json describe(const config::RuleProviderConfig &provider)
{
    Json entry{{"name", provider.name},
               {"type", "Rule"},
               {"vehicle-type", vehicleWord(provider.vehicle)},
               {"behavior", behaviorWord(provider.behavior)}};
    if (!provider.path.empty())
        entry["path"] = provider.path.string();
    std::size_t count = 0;
    try {
        count = countRules(provider);
    } catch (const std::exception &) {
        count = 0; // not downloaded yet, or unreadable: nothing to count
    }
    entry["count"] = count;
    entry["update-at"] = provider.path.empty() ? isoUtc(std::chrono::system_clock::now()) : updatedAt(provider.path);
    return entry;
}

} // namespace

std::vector<config::ProxyConfig> loadProviderProxies(const config::ProxyProviderConfig &provider,
                                                     std::vector<std::string> &notes)
{
    Json entries;
    if (provider.vehicle == config::ProviderVehicle::Inline) {
        // An inline provider without a `payload` key gets an empty array and yields no proxies and
        // no note.
        entries = provider.raw.contains("payload") ? provider.raw["payload"] : Json::array();
    } else {
        std::error_code error;
        // The error-code overload does not throw; a path whose existence cannot be checked is
        // treated as missing.
        if (!std::filesystem::exists(provider.path, error)) {
            notes.push_back("proxy provider " + inQuotes(provider.name) + ": no file at " + provider.path.string() +
                            " yet");
            return {};
        }
        try {
            const auto document = readProviderDocument(provider.path);
            // Without a `proxies` key, `entries` stays null, fails the array check below and gets
            // the "no proxies list" note.
            if (document.is_object() && document.contains("proxies"))
                entries = document["proxies"];
        } catch (const std::exception &e) {
            notes.push_back("proxy provider " + inQuotes(provider.name) + ": " + e.what());
            return {};
        }
    }
    if (!entries.is_array()) {
        notes.push_back("proxy provider " + inQuotes(provider.name) + ": the file holds no \"proxies\" list");
        return {};
    }

    std::vector<config::ProxyConfig> proxies;
    const config::NameFilter filter(provider.filter, provider.excludeFilter);
    config::Faults faults;
    // Entries are labelled one-based in their position, so the first one reads "#1".
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto proxy = config::detail::readProxy(
            entries[i], "proxy provider " + inQuotes(provider.name) + " #" + std::to_string(i + 1), faults);
        // Entries that `readProxy` rejects, or whose name the include and exclude filters drop,
        // are skipped; the rejected ones leave their faults in `faults`.
        if (!proxy || !filter.keeps(proxy->name))
            continue;
        // The provider name on each proxy is what a group's `use` list is later matched against.
        proxy->provider = provider.name;
        proxies.push_back(std::move(*proxy));
    }
    for (const auto &fault : faults.list())
        notes.push_back(fault);
    return proxies;
}

std::vector<config::ProxyConfig> loadAllProviderProxies(const config::CoreConfig &config,
                                                        std::vector<std::string> &notes)
{
    std::vector<config::ProxyConfig> all;
    for (const auto &provider : config.proxyProviders) {
        auto proxies = loadProviderProxies(provider, notes);
        // The proxies keep provider order, and each provider's entries keep their file order.
        std::move(proxies.begin(), proxies.end(), std::back_inserter(all));
    }
    return all;
}

// The first provider with the name decides, proxy providers before rule providers; a name in
// neither gives false.
bool providerHasContent(const config::CoreConfig &config, std::string_view name)
{
    const auto present = [](config::ProviderVehicle vehicle, const std::filesystem::path &path) {
        std::error_code error;
        // A file status error makes `is_regular_file` false, so the provider counts as having no
        // content.
        return vehicle == config::ProviderVehicle::Inline || std::filesystem::is_regular_file(path, error);
    };
    for (const auto &provider : config.proxyProviders)
        if (provider.name == name)
            return present(provider.vehicle, provider.path);
    for (const auto &provider : config.ruleProviders)
        if (provider.name == name)
            return present(provider.vehicle, provider.path);
    return false;
}

Json describeProviders(const config::CoreConfig &config)
{
    Json list = Json::array();
    for (const auto &provider : config.proxyProviders)
        list.push_back(describe(provider));
    for (const auto &provider : config.ruleProviders)
        list.push_back(describe(provider));
    return list;
}

// Searches in the same order as `providerHasContent` and describes the first match; gives nullopt
// when no provider has the name.
std::optional<Json> describeProvider(const config::CoreConfig &config, std::string_view name)
{
    for (const auto &provider : config.proxyProviders)
        if (provider.name == name)
            return describe(provider);
    for (const auto &provider : config.ruleProviders)
        if (provider.name == name)
            return describe(provider);
    return std::nullopt;
}

} // namespace tamsk::providers
