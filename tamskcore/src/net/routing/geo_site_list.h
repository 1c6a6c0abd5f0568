#pragma once

#include "net/routing/domain_index.h"

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The site lists of the geo data ("GEOSITE.dat": GeoSiteList { repeated GeoSite entry = 1 }, GeoSite
// { string country_code = 1; repeated Domain domain = 2 }, Domain { Type type = 1; string value = 2 } with the
// types plain (a keyword), regex, root domain (the name and its subdomains) and full (the name only)).
class GeoSiteList
{
public:
    // Reads the lists named in `codes` (lower case), or all of them when `codes` is nullopt. Throws
    // std::runtime_error for bytes that are not such a file.
    GeoSiteList(std::string_view bytes, const std::optional<std::set<std::string>> &codes);

    // Whether `host` (lower case) is on the list `code` (any case); false for a list not read.
    bool contains(std::string_view code, std::string_view host) const;
    bool has(std::string_view code) const;
    std::size_t size() const
    {
        return lists_.size();
    }

private:
    struct Sites
    {
        DomainSet domains; // full and root-domain entries
        std::vector<std::string> keywords;
        std::vector<std::regex> patterns;
    };
    std::map<std::string, Sites, std::less<>> lists_;
};

} // namespace tamsk::net
