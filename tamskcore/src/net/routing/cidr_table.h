#pragma once

#include "net/io/asio_types.h"
#include "net/routing/rule_index_map.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tamsk::net {

struct Cidr
{
    asio::ip::address network; // host bits cleared
    int prefixLength = 0;
    // "10.0.0.0/8", "2001:db8::/32" or a bare address (a single-address prefix); nullopt when malformed.
    static std::optional<Cidr> parse(std::string_view text);
    bool contains(const asio::ip::address &address) const;
};

// IP prefixes as one hash table per prefix length present, each mapping the masked address to the rule indexes
// (or any values) given for it. A lookup probes each length once, so its cost follows the number of distinct
// lengths (at most 33 and 129), not the number of prefixes.
class CidrTable
{
public:
    void add(const Cidr &cidr, std::uint32_t value);
    // The lowest value at or above `minimum` among all prefixes that contain `address`.
    std::optional<std::uint32_t> lowest(const asio::ip::address &address, std::uint32_t minimum = 0) const;
    bool contains(const asio::ip::address &address) const;
    std::size_t size() const
    {
        return count_;
    }

private:
    struct V6Hash
    {
        std::size_t operator()(const std::array<std::uint64_t, 2> &key) const noexcept
        {
            return std::hash<std::uint64_t>{}(key[0] * 0x9E3779B97F4A7C15ull ^ key[1]);
        }
    };
    template <typename Map>
    struct Level
    {
        int prefixLength;
        Map map;
    };
    using V4Map = RuleIndexMap<std::uint32_t>;
    using V6Map = RuleIndexMap<std::array<std::uint64_t, 2>, V6Hash>;

    template <bool firstOnly>
    std::optional<std::uint32_t> search(const asio::ip::address &address, std::uint32_t minimum) const;

    std::vector<Level<V4Map>> v4_;
    std::vector<Level<V6Map>> v6_;
    std::size_t count_ = 0;
};

} // namespace tamsk::net
