/*
 * Decodes a protobuf site-list file into one table per lower-cased list code, and answers whether
 * a host is on a list. ProtoReader is a bounds-checked cursor over the input bytes, and any
 * truncated field or unknown wire type throws runtime_error. The constructor walks the top-level
 * field-1 entries, collects each entry's code and raw domain messages, and drops codes outside the
 * filter. It then decodes each domain into the matching table. contains tries the domain set
 * first, then keyword substrings, then regular expressions.
 */
#include "net/routing/geo_site_list.h"

#include "common/text.h"

#include <stdexcept>

namespace tamsk::net {

namespace {

// A protobuf message read field by field (varints and length-delimited fields; others skipped).
class ProtoReader
{
public:
    explicit ProtoReader(std::string_view bytes) : bytes_(bytes) {}

    bool done() const
    {
        return position_ >= bytes_.size();
    }

    // The next field's number and wire type.
    std::pair<std::uint64_t, int> tag()
    {
        // The key packs the field number above the low three wire-type bits, so 0x0A gives field
        // 1, wire type 2.
        const auto key = varint();
        return {key >> 3, static_cast<int>(key & 7)};
    }

    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        // Each byte carries seven payload bits, least significant group first, while its top bit
        // is set: 0xAC 0x02 gives 44 + (2 << 7) = 300. A value longer than ten bytes fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (done())
                fail();
            const auto byte = static_cast<std::uint8_t>(bytes_[position_++]);
            value |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        fail();
    }

    std::string_view bytes()
    {
        const auto length = varint();
        // The length is checked against the bytes left rather than added to the position, so an
        // oversized length is rejected instead of moving past the end. The returned view points
        // into the input.
        if (length > bytes_.size() - position_)
            fail();
        auto view = bytes_.substr(position_, length);
        position_ += length;
        return view;
    }

    void skip(int wireType)
    {
        switch (wireType) {
        case 0:
            varint();
            return;
        case 1:
            advance(8);
            return;
        case 2:
            bytes();
            return;
        case 5:
            advance(4);
            return;
        // Wire types 3 and 4 (groups) and any type above 5 cannot be skipped here and end the
        // parse.
        default:
            fail();
        }
    }

private:
    void advance(std::size_t count)
    {
        if (count > bytes_.size() - position_)
            fail();
        position_ += count;
    }
    [[noreturn]] static void fail()
    {
        throw std::runtime_error("GEOSITE.dat is not a site list file");
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

enum DomainType : std::uint64_t
{
    plain = 0,
    regex = 1,
    rootDomain = 2,
    full = 3,
};

} // namespace

GeoSiteList::GeoSiteList(std::string_view bytes, const std::optional<std::set<std::string>> &codes)
{
    ProtoReader list(bytes);
    while (!list.done()) {
        auto [field, wire] = list.tag();
        if (field != 1 || wire != 2) {
            list.skip(wire);
            continue;
        }
        ProtoReader site(list.bytes());
        std::string code;
        std::vector<std::string_view> domains;
        while (!site.done()) {
            auto [siteField, siteWire] = site.tag();
            if (siteField == 1 && siteWire == 2)
                code = toLower(site.bytes());
            else if (siteField == 2 && siteWire == 2)
                domains.push_back(site.bytes());
            else
                site.skip(siteWire);
        }
        // Entries are filtered only after being fully read, because the code field may come after
        // the domains. A code that appears twice adds to the same tables.
        if (codes && !codes->contains(code))
            continue;
        auto &sites = lists_[code];
        for (auto encoded : domains) {
            ProtoReader domain(encoded);
            // A domain without a type field counts as plain.
            std::uint64_t type = plain;
            std::string value;
            while (!domain.done()) {
                auto [domainField, domainWire] = domain.tag();
                if (domainField == 1 && domainWire == 0)
                    type = domain.varint();
                else if (domainField == 2 && domainWire == 2)
                    value = toLower(domain.bytes());
                else
                    domain.skip(domainWire);
            }
            // Type values other than these four are dropped.
            switch (type) {
            case plain:
                sites.keywords.push_back(std::move(value));
                break;
            case regex:
                try {
                    sites.patterns.emplace_back(value,
                                                std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
                } catch (const std::regex_error &) {
                    // An expression this engine cannot compile matches nothing.
                }
                break;
            case rootDomain:
                sites.domains.add("+." + value);
                break;
            case full:
                sites.domains.add(value);
                break;
            }
        }
    }
}

bool GeoSiteList::has(std::string_view code) const
{
    return lists_.find(toLower(code)) != lists_.end();
}

bool GeoSiteList::contains(std::string_view code, std::string_view host) const
{
    auto it = lists_.find(toLower(code));
    if (it == lists_.end())
        return false;
    const auto &sites = it->second;
    // The exact-name set is tried first. Keywords match anywhere in the host, and patterns are
    // searched anywhere in it.
    if (sites.domains.contains(host))
        return true;
    for (const auto &keyword : sites.keywords)
        if (host.find(keyword) != std::string_view::npos)
            return true;
    for (const auto &pattern : sites.patterns)
        if (std::regex_search(host.begin(), host.end(), pattern))
            return true;
    return false;
}

} // namespace tamsk::net
