/*
 * Loads the geo data that the configuration's rules and DNS section need from a directory and
 * wraps it in lookups. load stamps each file by its write time and size. It reuses the previous
 * object's country database or site lists when the stamp is unchanged (and, for sites, the kept
 * code set too), and reads the file anew otherwise. Read failures and missing files become
 * warnings, not exceptions. Site codes are gathered from rules, nested conditions, sub-rules and
 * DNS filters, so that only the named lists are kept unless the standard loader is chosen.
 */
#include "net/routing/geo_data.h"

#include "common/file_access.h"
#include "common/text.h"

namespace tamsk::net {

namespace {

constexpr std::string_view countryFile = "GEOIP.metadb";
constexpr std::string_view siteFile = "GEOSITE.dat";
// Upper bound on the site file's size, passed to the file reader.
constexpr std::size_t maxSiteFileBytes = 256 * 1024 * 1024;

void addRuleCodes(const std::vector<config::RuleLine> &rules, std::set<std::string> &codes)
{
    for (const auto &rule : rules) {
        // Codes are lower-cased so "CN" and "cn" name one list; the conditions of logical rules
        // are walked recursively.
        if (rule.kind == config::RuleKind::Geosite)
            codes.insert(toLower(rule.payload));
        addRuleCodes(rule.conditions, codes);
    }
}

void addFilterCodes(std::string_view patterns, std::set<std::string> &codes)
{
    constexpr std::string_view prefix = "geosite:";
    std::size_t start = 0;
    // `<=` lets the text after the last comma be read: "geosite:cn,x" yields "cn" and then "x",
    // and the loop ends once start passes the size. An empty string is read once, as one empty
    // pattern.
    while (start <= patterns.size()) {
        auto comma = std::min(patterns.find(',', start), patterns.size());
        auto pattern = toLower(trimmed(patterns.substr(start, comma - start)));
        if (pattern.starts_with(prefix))
            codes.insert(pattern.substr(prefix.size()));
        start = comma + 1;
    }
}

bool usesCountries(const std::vector<config::RuleLine> &rules)
{
    for (const auto &rule : rules) {
        const bool country = rule.kind == config::RuleKind::GeoIp || rule.kind == config::RuleKind::SrcGeoIp;
        // LAN and PRIVATE are not counted as country uses, so rules naming only those never make a
        // missing country file a warning.
        if ((country && !equalsIgnoringCase(rule.payload, "LAN") && !equalsIgnoringCase(rule.payload, "PRIVATE")) ||
            usesCountries(rule.conditions))
            return true;
    }
    return false;
}

} // namespace

std::set<std::string> GeoData::siteCodesOf(const config::CoreConfig &config)
{
    std::set<std::string> codes;
    addRuleCodes(config.rules, codes);
    for (const auto &[name, rules] : config.subRules)
        addRuleCodes(rules, codes);
    const auto &dns = config.dns;
    for (const auto &[key, servers] : dns.nameserverPolicy)
        addFilterCodes(key, codes);
    for (const auto &pattern : dns.fakeIpFilter)
        addFilterCodes(pattern, codes);
    for (const auto &code : dns.fallbackFilter.geosite)
        codes.insert(toLower(code));
    return codes;
}

// Any filesystem error gives nullopt, which compares equal only to another nullopt.
std::optional<GeoData::Stamp> GeoData::stampOf(const std::filesystem::path &path)
{
    std::error_code ec;
    auto written = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return Stamp{written, size};
}

std::shared_ptr<const GeoData> GeoData::load(const config::CoreConfig &config,
                                             const std::shared_ptr<const GeoData> &previous)
{
    auto data = std::make_shared<GeoData>();
    const auto &directory = config.geoDataDirectory;
    if (!directory.empty()) {
        const auto countryPath = directory / countryFile;
        data->countriesStamp_ = stampOf(countryPath);
        // needsCountries decides only whether a missing or unreadable file warns; the database is
        // read whenever its file is present.
        const bool needsCountries =
            usesCountries(config.rules) ||
            (config.dns.enable && config.dns.fallbackFilter.geoip && !config.dns.fallback.empty());
        // Reuse needs a previously loaded database and an equal stamp, so a rewritten file (new
        // time or size) is read again.
        if (previous && previous->countries_ && previous->countriesStamp_ == data->countriesStamp_) {
            data->countries_ = previous->countries_;
        } else if (data->countriesStamp_) {
            try {
                data->countries_ = std::make_shared<const GeoIpDatabase>(countryPath);
            } catch (const std::exception &e) {
                if (needsCountries)
                    data->warnings_.push_back(std::string("geo data ") + e.what());
            }
        } else if (needsCountries) {
            data->warnings_.push_back("geo data " + std::string(countryFile) + " is missing: GEOIP matches nothing");
        }

        auto codes = siteCodesOf(config);
        // nullopt means keep every list, and it is passed as such to the site-list constructor.
        if (config.geodataStandardLoader)
            data->siteCodes_.reset();
        else
            data->siteCodes_ = codes;
        const auto sitePath = directory / siteFile;
        data->sitesStamp_ = stampOf(sitePath);
        // The site file is read only when some code is named or the standard loader keeps
        // everything.
        if (!codes.empty() || config.geodataStandardLoader) {
            if (previous && previous->sites_ && previous->sitesStamp_ == data->sitesStamp_ &&
                previous->siteCodes_ == data->siteCodes_) {
                data->sites_ = previous->sites_;
            } else if (data->sitesStamp_) {
                try {
                    data->sites_ = std::make_shared<const GeoSiteList>(fs::readRegularFile(sitePath, maxSiteFileBytes),
                                                                       data->siteCodes_);
                } catch (const std::exception &e) {
                    data->warnings_.push_back(std::string("geo data ") + e.what());
                }
            } else {
                data->warnings_.push_back("geo data " + std::string(siteFile) +
                                          " is missing: GEOSITE and geosite: names match nothing");
            }
            // Each named code that the loaded lists lack gets its own warning.
            if (data->sites_)
                for (const auto &code : codes)
                    if (!data->sites_->has(code))
                        data->warnings_.push_back("geo data " + std::string(siteFile) + " has no list " +
                                                  inQuotes(code));
        }
    }
    // Reused parts share their pointers, so an unchanged load returns the previous object itself;
    // the lookups are installed only afterwards, because the previous object already has them.
    if (previous && previous->countries_ == data->countries_ && previous->sites_ == data->sites_ &&
        previous->warnings_ == data->warnings_)
        return previous;
    // The lambdas hold the shared pointers, so a copied lookup keeps its database alive.
    if (auto countries = data->countries_)
        data->geoIp_ = [countries](const asio::ip::address &address) { return countries->countryOf(address); };
    if (auto sites = data->sites_)
        data->geoSite_ = [sites](std::string_view code, std::string_view host) { return sites->contains(code, host); };
    return data;
}

} // namespace tamsk::net
