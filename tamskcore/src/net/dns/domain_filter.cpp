/*
 * Collects lower-cased domain patterns and "geosite:" codes. A host matches if the domain set
 * holds it, or else if the supplied lookup places it in any stored site code.
 */
#include "net/dns/domain_filter.h"

#include "common/text.h"

namespace tamsk::net {

void DomainFilter::add(std::string_view pattern)
{
    constexpr std::string_view sitePrefix = "geosite:";
    auto lower = toLower(pattern);
    if (lower.starts_with(sitePrefix))
        siteCodes_.push_back(lower.substr(sitePrefix.size()));
    else if (!lower.empty())
        domains_.add(lower);
}

bool DomainFilter::matches(std::string_view host, const GeoSiteLookup &geoSite) const
{
    if (domains_.contains(host))
        return true;
    if (!geoSite)
        return false;
    for (const auto &code : siteCodes_)
        if (geoSite(code, host))
            return true;
    return false;
}

} // namespace tamsk::net
