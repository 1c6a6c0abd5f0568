#pragma once

#include "net/routing/domain_index.h"
#include "net/routing/match_context.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The domain lists of the DNS section (fake-ip-filter, nameserver-policy keys, the fallback filter): domain
// patterns as rule providers write them ("example.com", "+.example.com", ".example.com", "*.example.com")
// and site lists of the geo data ("geosite:cn").
class DomainFilter
{
public:
    void add(std::string_view pattern);
    bool matches(std::string_view host, const GeoSiteLookup &geoSite) const;
    bool empty() const
    {
        return domains_.size() == 0 && siteCodes_.empty();
    }

private:
    DomainSet domains_;
    std::vector<std::string> siteCodes_;
};

} // namespace tamsk::net
