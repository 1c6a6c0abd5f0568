#include "geodata_files.h"

#include "mmdb_writer.h"
#include "protobuf_writer.h"

#include <cstdint>

namespace geodata {

namespace {

// Fixed so that every run writes the same bytes.
constexpr std::uint64_t buildEpoch = 1735689600; // 2025-01-01T00:00:00Z

struct Tagged
{
    std::string code;
    std::vector<std::string> networks;
};

const std::vector<Tagged> &ipTags()
{
    static const std::vector<Tagged> tags{
        {"PRIVATE",
         {"10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "::1/128", "fc00::/7",
          "fe80::/10"}},
        {"TEST", {"192.0.2.0/24", "198.51.100.0/24", "203.0.113.0/24", "2001:db8::/32"}},
    };
    return tags;
}

// GeoIPList { repeated GeoIP entry = 1 }, GeoIP { string country_code = 1; repeated CIDR cidr = 2 },
// CIDR { bytes ip = 1; uint32 prefix = 2 } with 4 address bytes for IPv4 and 16 for IPv6.
std::string geoIpDat()
{
    ProtoMessage list;
    for (const auto &tag : ipTags()) {
        ProtoMessage entry;
        entry.addBytes(1, tag.code);
        for (const auto &network : tag.networks) {
            const auto [address, length] = parseNetwork(network);
            const bool v4 = network.find(':') == std::string::npos;
            const std::string ip =
                v4 ? std::string(address.begin() + 12, address.end()) : std::string(address.begin(), address.end());
            ProtoMessage cidr;
            cidr.addBytes(1, ip).addVarint(2, std::uint64_t(v4 ? length - 96 : length));
            entry.addMessage(2, cidr);
        }
        list.addMessage(1, entry);
    }
    return list.bytes();
}

// Domain match kinds of the site list.
enum DomainType : std::uint64_t
{
    plain = 0,
    rootDomain = 2,
    full = 3,
};

struct Site
{
    DomainType type;
    std::string value;
};

// GeoSiteList { repeated GeoSite entry = 1 }, GeoSite { string country_code = 1; repeated Domain domain = 2 },
// Domain { Type type = 1; string value = 2 }; the default type (plain) is left out, as proto3 writes it.
std::string geoSiteDat()
{
    const std::vector<std::pair<std::string, std::vector<Site>>> sites{
        {"PRIVATE",
         {{full, "localhost"},
          {rootDomain, "local"},
          {rootDomain, "localdomain"},
          {rootDomain, "home.arpa"},
          {rootDomain, "lan"}}},
        {"TEST",
         {{rootDomain, "example.com"},
          {rootDomain, "example.net"},
          {rootDomain, "example.org"},
          {rootDomain, "test"},
          {rootDomain, "invalid"},
          {plain, "example"}}},
    };
    ProtoMessage list;
    for (const auto &[code, domains] : sites) {
        ProtoMessage entry;
        entry.addBytes(1, code);
        for (const auto &site : domains) {
            ProtoMessage domain;
            if (site.type != plain)
                domain.addVarint(1, site.type);
            domain.addBytes(2, site.value);
            entry.addMessage(2, domain);
        }
        list.addMessage(1, entry);
    }
    return list.bytes();
}

// Country records {"country": {"iso_code": ...}}; private and link-local networks carry "LAN".
std::string countryMmdb()
{
    MmdbWriter writer("Orvane-GeoIP-Country", "Orvane sample country database: local networks only", buildEpoch);
    const MmdbValue lan{
        MmdbValue::Map{{"country", MmdbValue{MmdbValue::Map{{"iso_code", MmdbValue{std::string("LAN")}}}}}}};
    for (const auto *network :
         {"10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7", "fe80::/10"})
        writer.insert(network, lan);
    return writer.serialize();
}

MmdbValue asn(std::uint32_t number, const std::string &organization)
{
    return MmdbValue{MmdbValue::Map{{"autonomous_system_number", MmdbValue{number}},
                                    {"autonomous_system_organization", MmdbValue{organization}}}};
}

// Records {"autonomous_system_number", "autonomous_system_organization"} with private-use numbers for the private
// networks and documentation numbers for the documentation networks.
std::string asnMmdb()
{
    MmdbWriter writer("Orvane-ASN", "Orvane sample ASN database: reserved numbers only", buildEpoch);
    writer.insert("10.0.0.0/8", asn(64512, "Private Use 10.0.0.0/8"));
    writer.insert("172.16.0.0/12", asn(64513, "Private Use 172.16.0.0/12"));
    writer.insert("192.168.0.0/16", asn(64514, "Private Use 192.168.0.0/16"));
    writer.insert("192.0.2.0/24", asn(64496, "Documentation TEST-NET-1"));
    writer.insert("198.51.100.0/24", asn(64497, "Documentation TEST-NET-2"));
    writer.insert("203.0.113.0/24", asn(64498, "Documentation TEST-NET-3"));
    writer.insert("2001:db8::/32", asn(64499, "Documentation IPv6"));
    return writer.serialize();
}

} // namespace

std::vector<std::pair<std::string, std::string>> geoDataFiles()
{
    return {
        {"GEOIP.metadb", countryMmdb()},
        {"GEOIP.dat", geoIpDat()},
        {"GEOSITE.dat", geoSiteDat()},
        {"ASN.mmdb", asnMmdb()},
    };
}

} // namespace geodata
