/*
 * Reads the proxy-providers and rule-providers mappings into their config types. readProviders
 * walks each named entry, reads the fields every provider has through readVehicle, readUrl and
 * readPath, then passes the same Fields to a per-section callback for the rest. Unlike groups, a
 * provider is kept even when later reads record faults; only an entry that is not a mapping or has
 * no usable type is dropped. File paths are resolved under options.home when one is given, and
 * otherwise refused only when they climb above their start.
 */
#include "common/digest.h"
#include "common/home_paths.h"
#include "common/text.h"
#include "config/name_filter.h"
#include "config/sections.h"

namespace tamsk::config::detail {
namespace {

bool isHttpUrl(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

std::optional<ProviderVehicle> readVehicle(Fields &fields)
{
    const auto type = fields.text("type");
    if (!type) {
        // A wrong-kind type was already reported by text(), so only absence is reported here.
        if (!fields.find("type"))
            fields.fault("type", "is missing (http, file or inline)");
        return std::nullopt;
    }
    if (*type == "http")
        return ProviderVehicle::Http;
    if (*type == "file")
        return ProviderVehicle::File;
    if (*type == "inline")
        return ProviderVehicle::Inline;
    fields.fault("type", "must be http, file or inline, got " + inQuotes(*type));
    return std::nullopt;
}

std::string readUrl(Fields &fields, ProviderVehicle vehicle)
{
    auto url = fields.text("url").value_or("");
    // Only http providers need a url; one given to a file or inline provider is kept unchecked.
    if (vehicle == ProviderVehicle::Http) {
        if (url.empty())
            fields.fault("url", "is missing: an http provider needs the address to download");
        else if (!isHttpUrl(url))
            fields.fault("url", "must be an http or https address, got " + inQuotes(url));
    }
    return url;
}

// Where the provider's file lies. Downloaded files without a path of their own are named by the digest
// of their address, as the dialect does.
std::filesystem::path readPath(Fields &fields, ProviderVehicle vehicle, const std::string &url, std::string_view folder,
                               const BuildOptions &options)
{
    // An inline provider has no file, hence the empty path.
    if (vehicle == ProviderVehicle::Inline)
        return {};
    std::filesystem::path path;
    // An empty path counts as not given.
    if (const auto given = fields.text("path"); given && !given->empty()) {
        path = std::filesystem::path(*given);
    } else if (vehicle == ProviderVehicle::Http) {
        // For example, an http rule provider without a path gets providers/rules/ followed by
        // md5Hex of its url.
        path = std::filesystem::path("providers") / folder / md5Hex(url);
    } else {
        fields.fault("path", "is missing: a file provider needs the path of its file");
        return {};
    }
    if (options.home) {
        // Refused when resolveInside gives no path inside the home directory.
        if (auto inside = fs::resolveInside(*options.home, path))
            return *inside;
        fields.fault("path", "must stay inside the home directory, got " + inQuotes(path.string()));
        return {};
    }
    // Without a home only a leading ".." after normalising is refused, so "a/../../x", which
    // normalises to "../x", fails while "a/../x" passes.
    if (path.is_relative() && path.lexically_normal().begin() != path.lexically_normal().end() &&
        *path.lexically_normal().begin() == "..") {
        fields.fault("path", "must stay inside the home directory, got " + inQuotes(path.string()));
        return {};
    }
    return path;
}

// Reads what every provider has (name, mapping, kind of source, address, file, interval) and hands the
// rest of each entry to `readOwnFields`.
template <typename Provider, typename ReadOwnFields>
std::vector<Provider> readProviders(const Json &section, std::string_view sectionName, std::string_view folder,
                                    const BuildOptions &options, Faults &faults, ReadOwnFields readOwnFields)
{
    std::vector<Provider> providers;
    for (auto it = section.begin(); it != section.end(); ++it) {
        const std::string where = std::string(sectionName) + " " + inQuotes(it.key());
        if (!it->is_object()) {
            faults.add(where + ": must be a mapping, got " + shown(*it));
            continue;
        }
        Fields fields(*it, where, faults);
        Provider provider;
        provider.name = it.key();
        provider.raw = *it;
        const auto vehicle = readVehicle(fields);
        // Without a usable type the entry is dropped, as the url and path rules depend on it.
        if (!vehicle)
            continue;
        provider.vehicle = *vehicle;
        provider.url = readUrl(fields, provider.vehicle);
        provider.path = readPath(fields, provider.vehicle, provider.url, folder, options);
        provider.intervalSeconds = static_cast<int>(fields.integer("interval", 0, INT32_MAX).value_or(0));
        // Section-specific fields are read last, on the same Fields, so their faults carry the
        // same location.
        readOwnFields(fields, provider);
        providers.push_back(std::move(provider));
    }
    return providers;
}

} // namespace

std::vector<ProxyProviderConfig> readProxyProviders(const Json &section, const BuildOptions &options, Faults &faults)
{
    return readProviders<ProxyProviderConfig>(
        section, "proxy-providers", "proxies", options, faults, [&](Fields &fields, ProxyProviderConfig &provider) {
            provider.filter = fields.text("filter").value_or("");
            provider.excludeFilter = fields.text("exclude-filter").value_or("");
            // Both patterns are checked in one loop whose key names the field in the fault.
            for (const auto &[key, pattern] :
                 {std::pair{"filter", &provider.filter}, std::pair{"exclude-filter", &provider.excludeFilter}})
                if (!isValidNameFilter(*pattern))
                    fields.fault(key, "is not a valid regular expression: " + inQuotes(*pattern));
            provider.proxy = fields.text("proxy").value_or("");
            // Only the kind of "payload" is checked here; the result is not kept.
            if (provider.vehicle == ProviderVehicle::Inline)
                fields.list("payload");
            // An absent or wrong-kind health-check leaves healthCheck untouched; faults inside it
            // read like proxy-providers "p" health-check: "url" ...
            if (const Json *check = fields.mapping("health-check")) {
                Fields health(*check, fields.where() + " health-check", faults);
                provider.healthCheck.enable = health.flag("enable").value_or(false);
                provider.healthCheck.url = health.text("url").value_or("");
                provider.healthCheck.intervalSeconds =
                    static_cast<int>(health.integer("interval", 0, INT32_MAX).value_or(0));
                provider.healthCheck.lazy = health.flag("lazy").value_or(true);
            }
        });
}

std::vector<RuleProviderConfig> readRuleProviders(const Json &section, const BuildOptions &options, Faults &faults)
{
    return readProviders<RuleProviderConfig>(
        section, "rule-providers", "rules", options, faults, [](Fields &fields, RuleProviderConfig &provider) {
            const auto behavior = fields.text("behavior");
            // An optional compared with a text is false when empty, so a wrong-kind behavior,
            // already reported by text(), falls through every branch without a second fault.
            if (!behavior && !fields.find("behavior"))
                fields.fault("behavior", "is missing (domain, ipcidr or classical)");
            else if (behavior == "domain")
                provider.behavior = RuleBehavior::Domain;
            else if (behavior == "ipcidr")
                provider.behavior = RuleBehavior::IpCidr;
            else if (behavior == "classical")
                provider.behavior = RuleBehavior::Classical;
            else if (behavior)
                fields.fault("behavior", "must be domain, ipcidr or classical, got " + inQuotes(*behavior));
            // A missing or wrong-kind format counts as yaml.
            const auto format = fields.text("format").value_or("yaml");
            if (format == "yaml")
                provider.format = RuleFormat::Yaml;
            else if (format == "text")
                provider.format = RuleFormat::Text;
            else if (format == "mrs")
                provider.format = RuleFormat::Mrs;
            else
                fields.fault("format", "must be yaml, text or mrs, got " + inQuotes(format));
            provider.proxy = fields.text("proxy").value_or("");
            if (provider.vehicle == ProviderVehicle::Inline) {
                // A payload of the wrong kind was reported by textList; only a missing one is
                // reported here.
                if (const auto payload = fields.textList("payload"))
                    provider.payload = *payload;
                else if (!fields.find("payload"))
                    fields.fault("payload", "is missing: an inline provider lists its rules there");
            }
        });
}

} // namespace tamsk::config::detail
