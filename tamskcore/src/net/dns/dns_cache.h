#pragma once

#include "net/dns/dns_message.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// Answers by name and type, each kept for its TTL (within bounds), the least recently used dropped first once
// the bound is reached. Thread-safe. A large cache is split by name into shards, each with its own lock and an
// equal share of the bound, so that the threads answering queries seldom wait for one another; the least recently
// used answer of the name's shard is the one dropped.
class DnsCache
{
public:
    explicit DnsCache(std::size_t maxEntries = 4096);

    // The answer with its TTLs counted down to now; nullopt when absent or expired.
    std::optional<dns::Answer> find(const std::string &name, std::uint16_t type);
    void store(const std::string &name, std::uint16_t type, const dns::Answer &answer);
    void clear();
    std::size_t size() const;

    // Answers without records (NXDOMAIN, no data) are kept this long; records for their lowest TTL within
    // [minimumTtl, maximumTtl].
    static constexpr std::uint32_t negativeTtl = 30;
    static constexpr std::uint32_t minimumTtl = 1;
    static constexpr std::uint32_t maximumTtl = 24 * 3600;
    // Answers whose records take more (a nameserver's large TXT sets) are passed on but not kept, so that a full
    // cache stays within a few megabytes.
    static constexpr std::size_t maxSectionBytes = 2048;

    // Caches of at least this many entries are split into `shards` shards.
    static constexpr std::size_t shardedFrom = 1024;
    static constexpr std::size_t shards = 16;

private:
    // A key with its hash, computed once per call: the shard, the index and a dropped entry's removal share it.
    struct HashedKey
    {
        std::string_view text;
        std::size_t hash = 0;

        // The shard among `count`, from middle bits: the index takes a slot from the top bits and a tag from the
        // lowest byte, whose low bits would otherwise be alike for every key of a shard.
        std::size_t shard(std::size_t count) const
        {
            return (hash >> (sizeof(std::size_t) * 4)) % count;
        }

        bool operator==(const HashedKey &other) const
        {
            return hash == other.hash && text == other.text;
        }
        struct Hash
        {
            using is_avalanching = void; // a string hash already: the table takes it as it is

            std::size_t operator()(const HashedKey &key) const noexcept
            {
                return key.hash;
            }
        };
    };
    struct Entry
    {
        std::string key;
        std::size_t hash = 0;
        dns::Answer answer;
        Clock::time_point stored;
        Clock::time_point expiry;

        HashedKey hashedKey() const
        {
            return {key, hash};
        }
    };
    using Order = std::list<Entry>;
    // Keyed by the entries' own keys. Open addressing: a name not cached costs one probe of a group's tags, where
    // chained buckets walked two or three cold nodes.
    using Index = boost::unordered_flat_map<HashedKey, Order::iterator, HashedKey::Hash>;

    struct alignas(64) Shard
    {
        mutable std::mutex mutex;
        std::size_t maxEntries = 0;
        Order order; // most recently used first
        Index index;
        std::uint64_t insertions = 0;
    };

    Shard &shardOf(const HashedKey &key);
    static HashedKey keyOf(const std::string &name, std::uint16_t type);

    std::vector<Shard> shards_;
};

} // namespace tamsk::net
