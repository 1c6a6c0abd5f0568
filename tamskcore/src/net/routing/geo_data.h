#pragma once

#include "config/core_config.h"
#include "net/routing/geo_ip_database.h"
#include "net/routing/geo_site_list.h"
#include "net/routing/match_context.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tamsk::net {

// The geo data rules and the DNS section use, read from the core's home directory: the country database
// ("GEOIP.metadb") for GEOIP rules and the fallback filter, the site lists ("GEOSITE.dat") for GEOSITE rules
// and "geosite:" names. With the "memconservative" loader only the site lists the configuration names are
// kept; "standard" keeps them all. Immutable; lookups are thread-safe.
class GeoData
{
public:
    // Reuses the parts of `previous` whose files did not change since they were read (an update writes a new
    // file, which is then read again), and `previous` itself when nothing changed. Missing or unreadable files
    // leave their lookups answering nothing, with a warning when the configuration needs them.
    static std::shared_ptr<const GeoData> load(const config::CoreConfig &config,
                                               const std::shared_ptr<const GeoData> &previous);

    // The site-list codes a configuration names (rules, logical rules and sub-rules, the DNS section), lower case.
    static std::set<std::string> siteCodesOf(const config::CoreConfig &config);

    const GeoIpLookup &geoIp() const
    {
        return geoIp_;
    }
    const GeoSiteLookup &geoSite() const
    {
        return geoSite_;
    }
    const std::vector<std::string> &warnings() const
    {
        return warnings_;
    }

private:
    struct Stamp
    {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        bool operator==(const Stamp &) const = default;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path &path);

    std::shared_ptr<const GeoIpDatabase> countries_;
    std::optional<Stamp> countriesStamp_;
    std::shared_ptr<const GeoSiteList> sites_;
    std::optional<Stamp> sitesStamp_;
    std::optional<std::set<std::string>> siteCodes_; // nullopt: every list
    GeoIpLookup geoIp_;
    GeoSiteLookup geoSite_;
    std::vector<std::string> warnings_;
};

} // namespace tamsk::net
