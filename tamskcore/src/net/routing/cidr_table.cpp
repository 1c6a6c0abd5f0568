/*
 * Parses IP prefixes and matches addresses against them, one prefix at a time (Cidr) or in bulk
 * (CidrTable). Addresses pass through normalizeAddress first, so IPv4-mapped IPv6 forms compare as
 * IPv4. IPv6 addresses are handled as two 64-bit words, high word first, so masking and hashing
 * are plain integer work. The table keeps one level per prefix length, in the order those lengths
 * were first added; a lookup masks the address once per level and probes that level's map.
 */
#include "net/routing/cidr_table.h"

#include "net/io/destination.h"

#include <algorithm>
#include <charconv>

namespace tamsk::net {

namespace {

std::uint32_t mask4(int prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 8 gives
    // 0xFF000000.
    return prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
}

std::array<std::uint64_t, 2> words6(const asio::ip::address_v6 &address)
{
    // Packs the 16 bytes big-endian: bytes 0 to 7 into words[0], bytes 8 to 15 into words[1].
    auto bytes = address.to_bytes();
    std::array<std::uint64_t, 2> words{};
    for (int i = 0; i < 16; ++i)
        words[static_cast<std::size_t>(i / 8)] =
            (words[static_cast<std::size_t>(i / 8)] << 8) | bytes[static_cast<std::size_t>(i)];
    return words;
}

std::array<std::uint64_t, 2> masked6(std::array<std::uint64_t, 2> words, int prefix)
{
    for (std::size_t i = 0; i < 2; ++i) {
        // The part of the prefix that falls in word i: prefix 72 keeps all 64 bits of words[0] and
        // the top 8 of words[1]; prefix 40 keeps 40 bits of words[0] and none of words[1].
        int bits = std::clamp(prefix - static_cast<int>(i) * 64, 0, 64);
        words[i] &= bits == 0 ? 0 : ~std::uint64_t(0) << (64 - bits);
    }
    return words;
}

} // namespace

std::optional<Cidr> Cidr::parse(std::string_view text)
{
    auto slash = text.find('/');
    error_code ec;
    // Without a slash, substr(0, npos) takes the whole text as a bare address, whose prefix stays
    // at the full length.
    auto address = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec)
        return std::nullopt;
    address = normalizeAddress(address);
    int maxLength = address.is_v4() ? 32 : 128;
    int prefix = maxLength;
    if (slash != std::string_view::npos) {
        auto digits = text.substr(slash + 1);
        auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() || prefix < 0)
            return std::nullopt;
        // An IPv4-mapped IPv6 prefix names the IPv4 prefix it carries.
        if (address.is_v4() && text.substr(0, slash).find(':') != std::string_view::npos)
            prefix -= 96;
        if (prefix < 0 || prefix > maxLength)
            return std::nullopt;
    }
    Cidr cidr;
    cidr.prefixLength = prefix;
    if (address.is_v4())
        cidr.network = asio::ip::address_v4(address.to_v4().to_uint() & mask4(prefix));
    else {
        auto words = masked6(words6(address.to_v6()), prefix);
        asio::ip::address_v6::bytes_type bytes;
        // Unpacks the masked words back into bytes, most significant byte first, so the stored
        // network has its host bits cleared.
        for (int i = 0; i < 16; ++i)
            bytes[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(words[static_cast<std::size_t>(i / 8)] >> (56 - 8 * (i % 8)));
        cidr.network = asio::ip::address_v6(bytes);
    }
    return cidr;
}

bool Cidr::contains(const asio::ip::address &raw) const
{
    auto address = normalizeAddress(raw);
    // An IPv4 address never matches an IPv6 prefix, not even ::/0, and an IPv6 address never
    // matches an IPv4 prefix.
    if (address.is_v4() != network.is_v4())
        return false;
    if (address.is_v4())
        return (address.to_v4().to_uint() & mask4(prefixLength)) == network.to_v4().to_uint();
    return masked6(words6(address.to_v6()), prefixLength) == words6(network.to_v6());
}

void CidrTable::add(const Cidr &cidr, std::uint32_t value)
{
    // Levels sit in a vector that is searched linearly for the prefix length; there are at most 33
    // levels for IPv4 and 129 for IPv6.
    auto insert = [&](auto &levels, const auto &key) {
        auto it = std::find_if(levels.begin(), levels.end(),
                               [&](const auto &l) { return l.prefixLength == cidr.prefixLength; });
        if (it == levels.end()) {
            levels.push_back({cidr.prefixLength, {}});
            it = levels.end() - 1;
        }
        // count_ follows how much the maps' sizes grow, not how many times add is called.
        const auto before = it->map.size();
        it->map.add(key, value);
        count_ += it->map.size() - before;
    };
    if (cidr.network.is_v4())
        insert(v4_, cidr.network.to_v4().to_uint());
    else
        insert(v6_, words6(cidr.network.to_v6()));
}

template <bool firstOnly>
std::optional<std::uint32_t> CidrTable::search(const asio::ip::address &raw, std::uint32_t minimum) const
{
    auto address = normalizeAddress(raw);
    std::optional<std::uint32_t> best;
    // Every level that holds the masked address may give a hit; best keeps the smallest value seen
    // across levels.
    auto probe = [&](const auto &levels, auto &&keyAt) {
        for (const auto &level : levels) {
            if (auto hit = level.map.atLeast(keyAt(level.prefixLength), minimum)) {
                best = best ? std::min(*best, *hit) : *hit;
                // The existence check stops at the first level that hits, because any value
                // answers it.
                if (firstOnly)
                    return;
            }
        }
    };
    if (address.is_v4()) {
        const auto value = address.to_v4().to_uint();
        probe(v4_, [value](int prefix) { return value & mask4(prefix); });
    } else {
        const auto words = words6(address.to_v6());
        probe(v6_, [&words](int prefix) { return masked6(words, prefix); });
    }
    return best;
}

std::optional<std::uint32_t> CidrTable::lowest(const asio::ip::address &address, std::uint32_t minimum) const
{
    return search<false>(address, minimum);
}

bool CidrTable::contains(const asio::ip::address &address) const
{
    // A minimum of 0 lets any stored value count as a hit.
    return search<true>(address, 0).has_value();
}

} // namespace tamsk::net
