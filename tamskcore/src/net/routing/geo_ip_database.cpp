/*
 * Looks up the upper-case ISO country code of an address in a MaxMind database, opened
 * memory-mapped for the object's lifetime. The constructor throws with the file name and the
 * library's message when opening fails, and the destructor closes the database.
 */
#include "net/routing/geo_ip_database.h"

#include "net/io/destination.h"

#include <maxminddb.h>

#include <cstring>
#include <stdexcept>

namespace tamsk::net {

GeoIpDatabase::GeoIpDatabase(const std::filesystem::path &path) : database_(std::make_unique<MMDB_s>())
{
    const int status = MMDB_open(path.string().c_str(), MMDB_MODE_MMAP, database_.get());
    if (status != MMDB_SUCCESS)
        throw std::runtime_error(path.filename().string() + ": " + MMDB_strerror(status));
}

GeoIpDatabase::~GeoIpDatabase()
{
    MMDB_close(database_.get());
}

std::string GeoIpDatabase::countryOf(const asio::ip::address &raw) const
{
    const auto address = normalizeAddress(raw);
    // The address is normalized first, so an IPv4-mapped IPv6 address is looked up as IPv4; the
    // sockaddr is built by hand because the lookup takes one.
    sockaddr_storage storage{};
    if (address.is_v4()) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(&v4->sin_addr, bytes.data(), bytes.size());
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(&v6->sin6_addr, bytes.data(), bytes.size());
    }
    int error = 0;
    auto result = MMDB_lookup_sockaddr(database_.get(), reinterpret_cast<const sockaddr *>(&storage), &error);
    // A lookup error, no entry, or a country code that is absent or not a string all give an empty
    // string.
    if (error != MMDB_SUCCESS || !result.found_entry)
        return {};
    MMDB_entry_data_s data{};
    if (MMDB_get_value(&result.entry, &data, "country", "iso_code", nullptr) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    // data_size bounds the copy, because the library's string is not NUL-terminated.
    auto code = std::string(data.utf8_string, data.data_size);
    for (auto &c : code)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return code;
}

} // namespace tamsk::net
