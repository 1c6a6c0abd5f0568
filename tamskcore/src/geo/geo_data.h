#pragma once

#include "common/result.h"
#include "config/core_config.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamsk::geo {

// One of the four geo-data files the core reads from its home directory.
struct GeoFile
{
    std::string_view type;     // "GEOIP", "GEOSITE", "MMDB", "ASN"
    std::string_view fileName; // "GEOIP.dat", "GEOSITE.dat", "GEOIP.metadb", "ASN.mmdb"
};

// The file of a geo-data type; nothing for an unknown type.
std::optional<GeoFile> geoFileOf(std::string_view type);

// Where the configuration downloads the file from ("geox-url"); empty when it names no address.
std::string downloadUrl(const GeoFile &file, const config::GeoXUrl &urls);

// Whether downloaded bytes look like a file of that kind: the MaxMind database marker for the two
// databases, a non-empty body for the rule data.
Result<void> checkContent(const GeoFile &file, std::string_view bytes);

} // namespace tamsk::geo
