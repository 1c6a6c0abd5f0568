/*
 * Maps the four geo-data type names to their file names and configured download addresses, and
 * checks downloaded bytes before they are used.
 */
#include "geo/geo_data.h"

#include <array>

namespace tamsk::geo {
namespace {

constexpr std::array<GeoFile, 4> geoFiles{{
    {"GEOIP", "GEOIP.dat"},
    {"GEOSITE", "GEOSITE.dat"},
    {"MMDB", "GEOIP.metadb"},
    {"ASN", "ASN.mmdb"},
}};

// Every MaxMind database ends with its metadata, introduced by this marker.
constexpr std::string_view maxMindMarker{"\xAB\xCD\xEFMaxMind.com", 14};

} // namespace

// The match is exact and case-sensitive, so "geoip" finds nothing.
std::optional<GeoFile> geoFileOf(std::string_view type)
{
    for (const auto &file : geoFiles)
        if (file.type == type)
            return file;
    return std::nullopt;
}

std::string downloadUrl(const GeoFile &file, const config::GeoXUrl &urls)
{
    if (file.type == "GEOIP")
        return urls.geoip;
    if (file.type == "GEOSITE")
        return urls.geosite;
    if (file.type == "MMDB")
        return urls.mmdb;
    // Every type not matched above gets the asn address.
    return urls.asn;
}

Result<void> checkContent(const GeoFile &file, std::string_view bytes)
{
    if (bytes.empty())
        return failure("the downloaded " + std::string(file.fileName) + " is empty");
    // rfind searches from the end, where the marker lies in a valid database; GEOIP and GEOSITE
    // get only the empty check.
    if ((file.type == "MMDB" || file.type == "ASN") && bytes.rfind(maxMindMarker) == std::string_view::npos)
        return failure("the downloaded " + std::string(file.fileName) + " is not a MaxMind database");
    return {};
}

} // namespace tamsk::geo
