/*
 * Reads proxy provider contents, parses subscription headers and builds the records the
 * application lists for proxy and rule providers. loadProviderContent takes proxies from the
 * inline payload or from the provider's file; file text goes through readProviderProxies, which
 * parses YAML and hands its "proxies" list to proxiesOf. proxiesOf reads and filters each entry.
 * Problems with single entries or missing files become notes and leave the content empty, not an
 * error. describeProxyProvider and describeRuleProvider combine a provider's configuration with
 * its loaded content or rule figures.
 */
#include "control/provider_files.h"

#include "common/file_access.h"
#include "common/iso_time.h"
#include "common/text.h"
#include "config/name_filter.h"
#include "config/profile_file.h"
#include "config/sections.h"
#include "config/yaml_json.h"

#include <charconv>

namespace tamsk::control {
namespace {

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
    // Reached only for a value outside the listed cases; the listing then shows an empty word.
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

std::string updatedAt(const std::optional<std::chrono::system_clock::time_point> &time)
{
    // A provider never loaded reports the clock's epoch instead of leaving the field out.
    return isoUtc(time.value_or(std::chrono::system_clock::time_point{}));
}

// The usable proxies of a "proxies" list, after the provider's filters; nothing when no entry is usable.
std::optional<std::vector<config::ProxyConfig>> proxiesOf(const config::ProxyProviderConfig &provider,
                                                          const Json &entries, std::vector<std::string> &notes)
{
    std::vector<config::ProxyConfig> proxies;
    const config::NameFilter filter(provider.filter, provider.excludeFilter);
    config::Faults faults;
    bool anyUsable = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto proxy = config::detail::readProxy(
            entries[i], "proxy provider " + inQuotes(provider.name) + " #" + std::to_string(i + 1), faults);
        if (!proxy)
            continue;
        // Set before filtering, so a list whose readable proxies are all filtered out yields an
        // empty list, not a failure.
        anyUsable = true;
        if (!filter.keeps(proxy->name))
            continue;
        proxy->provider = provider.name;
        proxies.push_back(std::move(*proxy));
    }
    // Faults of unreadable entries are kept as notes even when other entries were read.
    for (const auto &fault : faults.list())
        notes.push_back(fault);
    // An empty list is not a failure; it yields no proxies.
    if (!anyUsable && !entries.empty())
        return std::nullopt;
    return proxies;
}

} // namespace

Result<std::vector<config::ProxyConfig>> readProviderProxies(const config::ProxyProviderConfig &provider,
                                                             std::string_view content, std::vector<std::string> &notes)
{
    Json document;
    try {
        document = config::yamlToJson(std::string(content));
    } catch (const std::exception &e) {
        // A YAML error becomes the fault, carrying the parser's message.
        return Fault{e.what()};
    }
    if (!document.is_object() || !document.contains("proxies") || !document["proxies"].is_array())
        return Fault{"it holds no \"proxies\" list"};
    std::vector<std::string> entryNotes;
    auto proxies = proxiesOf(provider, document["proxies"], entryNotes);
    if (!proxies) {
        const auto size = document["proxies"].size();
        // One entry gives "its one entry is not a usable proxy"; four give "none of its 4 entries
        // is a usable proxy". Only the first entry's fault is appended; the rest are dropped.
        const auto none = size == 1 ? std::string("its one entry is not a usable proxy")
                                    : "none of its " + std::to_string(size) + " entries is a usable proxy";
        return Fault{none + (entryNotes.empty() ? "" : " (" + entryNotes.front() + ")")};
    }
    // On success the entry notes reach the caller's notes.
    std::move(entryNotes.begin(), entryNotes.end(), std::back_inserter(notes));
    return std::move(*proxies);
}

ProxyProviderContent loadProviderContent(const config::ProxyProviderConfig &provider, std::vector<std::string> &notes)
{
    ProxyProviderContent content;
    const auto where = "proxy provider " + inQuotes(provider.name);
    if (provider.vehicle == config::ProviderVehicle::Inline) {
        // A missing payload counts as an empty list, which gives no proxies and no note; a payload
        // that is not a list gives the note.
        const Json entries = provider.raw.contains("payload") ? provider.raw["payload"] : Json::array();
        if (auto proxies = entries.is_array() ? proxiesOf(provider, entries, notes) : std::nullopt)
            content.proxies = std::move(*proxies);
        else
            notes.push_back(where + ": its payload holds no usable proxy");
        // Inline content counts as updated at each load.
        content.updatedAt = std::chrono::system_clock::now();
        return content;
    }
    const auto written = fs::lastWriteTime(provider.path);
    // With no file yet, the content stays empty with no update time.
    if (!written) {
        notes.push_back(where + ": no file at " + provider.path.string() + " yet");
        return content;
    }
    try {
        // The read is capped at the configuration file limit; read errors are caught below and
        // become notes.
        auto proxies =
            readProviderProxies(provider, fs::readRegularFile(provider.path, config::maxConfigFileBytes), notes);
        if (!proxies) {
            notes.push_back(where + ": " + provider.path.string() + ": " + proxies.fault());
            return content;
        }
        content.proxies = std::move(*proxies);
        // The update time is the file's write time, not the moment of loading.
        content.updatedAt = written;
    } catch (const std::exception &e) {
        notes.push_back(where + ": " + e.what());
    }
    return content;
}

Json subscriptionInfoFrom(std::string_view header)
{
    Json info = Json::object();
    // For "upload=1.5e3; download=20; total=x" this yields {"Upload":1500,"Download":20};
    // "total=x" is skipped, as are parts without '='.
    for (const auto &part : splitOn(header, ';')) {
        const auto entry = trimmed(part);
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = toLower(trimmed(entry.substr(0, equals)));
        const auto text = trimmed(entry.substr(equals + 1));
        double value = 0;
        // The whole value must be a number, so "10GB" is skipped; fractions are truncated to whole
        // numbers.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size())
            continue;
        // Keys match case-insensitively; unknown keys are ignored.
        for (std::string_view name : {"Upload", "Download", "Total", "Expire"})
            if (key == toLower(name))
                info[std::string(name)] = static_cast<std::int64_t>(value);
    }
    // No known key gives null, which describeProxyProvider leaves out.
    return info.empty() ? Json() : info;
}

bool providerHasContent(const config::CoreConfig &config, std::string_view name)
{
    const auto present = [](config::ProviderVehicle vehicle, const std::filesystem::path &path) {
        std::error_code error;
        // Inline providers always have content; otherwise a regular file must exist, and a
        // filesystem error counts as absent.
        return vehicle == config::ProviderVehicle::Inline || std::filesystem::is_regular_file(path, error);
    };
    // Proxy providers are searched before rule providers; an unknown name gives false.
    for (const auto &provider : config.proxyProviders)
        if (provider.name == name)
            return present(provider.vehicle, provider.path);
    for (const auto &provider : config.ruleProviders)
        if (provider.name == name)
            return present(provider.vehicle, provider.path);
    return false;
}

Json describeProxyProvider(const config::ProxyProviderConfig &provider, const ProxyProviderContent &content)
{
    Json entry{{"name", provider.name}, {"type", "Proxy"}, {"vehicle-type", vehicleWord(provider.vehicle)}};
    if (!provider.path.empty())
        entry["path"] = provider.path.string();
    // The count is of proxies kept after filtering.
    entry["count"] = content.proxies.size();
    entry["update-at"] = updatedAt(content.updatedAt);
    if (!content.subscriptionInfo.is_null())
        entry["subscription-info"] = content.subscriptionInfo;
    return entry;
}

Json describeRuleProvider(const config::RuleProviderConfig &provider, const Json &ruleFigures)
{
    Json entry{{"name", provider.name},
               {"type", "Rule"},
               {"vehicle-type", vehicleWord(provider.vehicle)},
               {"behavior", behaviorWord(provider.behavior)}};
    if (!provider.path.empty())
        entry["path"] = provider.path.string();
    const auto figures = ruleFigures.find(provider.name);
    // Figures count only when an object is recorded under the provider's name; a missing "count"
    // reads as 0.
    const bool loaded = figures != ruleFigures.end() && figures->is_object();
    entry["count"] = loaded ? figures->value("count", 0) : 0;
    // Without figures, the file's write time is shown, or the epoch when there is no path or no
    // file.
    entry["update-at"] = loaded ? figures->value("update-at", updatedAt({}))
                                : updatedAt(provider.path.empty() ? std::nullopt : fs::lastWriteTime(provider.path));
    return entry;
}

} // namespace tamsk::control
