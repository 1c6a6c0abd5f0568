#pragma once

#include "net/io/asio_types.h"

#include <filesystem>
#include <memory>
#include <string>

struct MMDB_s;

namespace tamsk::net {

// A country database in the MaxMind format ("GEOIP.metadb"), mapped read-only. Lookups are thread-safe.
class GeoIpDatabase
{
public:
    // Throws std::runtime_error naming the file and the library's reason.
    explicit GeoIpDatabase(const std::filesystem::path &path);
    ~GeoIpDatabase();
    GeoIpDatabase(const GeoIpDatabase &) = delete;
    GeoIpDatabase &operator=(const GeoIpDatabase &) = delete;

    // The ISO code of the address's country ("country" -> "iso_code"), upper case; empty when unknown.
    std::string countryOf(const asio::ip::address &address) const;

private:
    std::unique_ptr<MMDB_s> database_;
};

} // namespace tamsk::net
