/*
 * Keeps DNS answers in shards, each a list in use order plus a flat hash index of iterators into
 * it, both guarded by the shard's mutex. keyOf gives the shard and the index one per-thread key
 * and one hash. find moves a hit to the front and returns a copy with its TTLs counted down. store
 * takes a node to reuse under the lock, fills it unlocked, then locks again to put it at the
 * front, evicting from the back.
 */
#include "net/dns/dns_cache.h"

#include <algorithm>

namespace tamsk::net {

// Shares are whole numbers: 4096 entries give 16 shards of 256, and 1030 give 16 of 64, so 1024 in
// all. Below shardedFrom one shard takes all.
DnsCache::DnsCache(std::size_t maxEntries) : shards_(maxEntries >= shardedFrom ? shards : 1)
{
    for (auto &shard : shards_) {
        shard.maxEntries = maxEntries / shards_.size();
        shard.index.reserve(shard.maxEntries);
    }
}

// The type's two bytes, then the name. Lookups reuse one string per thread: no allocation per query.
DnsCache::HashedKey DnsCache::keyOf(const std::string &name, std::uint16_t type)
{
    thread_local std::string key;
    // The type's high byte comes first, then its low byte. The returned key views this thread's
    // string and stays valid only until the next keyOf call on the thread.
    key.assign({static_cast<char>(type >> 8), static_cast<char>(type)});
    key.append(name);
    return {key, std::hash<std::string_view>{}(key)};
}

DnsCache::Shard &DnsCache::shardOf(const HashedKey &key)
{
    return shards_[key.shard(shards_.size())];
}

std::optional<dns::Answer> DnsCache::find(const std::string &name, std::uint16_t type)
{
    const auto now = Clock::now();
    const auto key = keyOf(name, type);
    auto &shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.index.find(key);
    if (it == shard.index.end())
        return std::nullopt;
    auto entry = it->second;
    if (entry->expiry <= now) {
        shard.order.erase(entry);
        shard.index.erase(it);
        return std::nullopt;
    }
    // Splicing moves the node without copying, so the index's iterator stays valid.
    shard.order.splice(shard.order.begin(), shard.order, entry);
    auto answer = entry->answer;
    const auto elapsed =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - entry->stored).count());
    // E.g. TTL 300 stored 120 s ago gives 180; TTL 60 stored 90 s ago gives 0, which is raised to
    // minimumTtl 1.
    const auto countDown = [elapsed](std::uint32_t &ttl) {
        ttl = std::max<std::uint32_t>(ttl > elapsed ? ttl - elapsed : 0, minimumTtl);
    };
    for (auto &record : answer.records)
        countDown(record.ttl);
    for (auto &record : answer.section)
        countDown(record.ttl);
    return answer;
}

void DnsCache::store(const std::string &name, std::uint16_t type, const dns::Answer &answer)
{
    std::size_t sectionBytes = 0;
    for (const auto &record : answer.section)
        sectionBytes += record.owner.size() + record.data.size();
    const auto key = keyOf(name, type);
    auto &shard = shardOf(key);
    if (shard.maxEntries == 0 || sectionBytes > maxSectionBytes)
        return;
    std::uint32_t ttl = negativeTtl;
    if (!answer.records.empty() || !answer.section.empty()) {
        ttl = maximumTtl;
        for (const auto &record : answer.records)
            ttl = std::min(ttl, record.ttl);
        for (const auto &record : answer.section)
            ttl = std::min(ttl, record.ttl);
        // E.g. TTLs 600 and 45 keep the answer 45 s, a TTL 0 keeps it 1 s, and no records keep
        // negativeTtl's 30 s.
        ttl = std::max(ttl, minimumTtl);
    }
    const auto now = Clock::now();
    // The entry is filled, and the ones it replaces freed, outside the lock: every thread's queries pass through
    // it. It reuses the memory of the entry it replaces: the name's own, else a full shard's oldest (no
    // allocation, nothing to free).
    Order fresh;
    std::uint64_t insertionsSeen = 0;
    {
        std::lock_guard lock(shard.mutex);
        auto &order = shard.order;
        auto &index = shard.index;
        if (auto it = index.find(key); it != index.end()) {
            fresh.splice(fresh.end(), order, it->second);
            index.erase(it);
        } else if (order.size() >= shard.maxEntries && !order.empty()) {
            index.erase(order.back().hashedKey());
            fresh.splice(fresh.end(), order, std::prev(order.end()));
        }
        // A changed count later shows that another store ran between the two locks.
        insertionsSeen = shard.insertions;
    }
    if (fresh.empty())
        fresh.emplace_front();
    auto &entry = fresh.front();
    entry.key.assign(key.text);
    entry.hash = key.hash;
    entry.answer = answer;
    entry.stored = now;
    entry.expiry = now + std::chrono::seconds(ttl);
    // Declared before the lock, so evicted nodes are freed after the lock is released.
    Order dropped;
    std::lock_guard lock(shard.mutex);
    auto &order = shard.order;
    auto &index = shard.index;
    const auto drop = [&](Index::iterator it) {
        dropped.splice(dropped.end(), order, it->second);
        index.erase(it);
    };
    // Only an entry stored meanwhile can hold the name again.
    if (shard.insertions != insertionsSeen)
        if (auto it = index.find(entry.hashedKey()); it != index.end())
            drop(it);
    // This is a loop because other stores may have filled the shard meanwhile. maxEntries is above
    // 0 here, so the list is not empty.
    while (order.size() >= shard.maxEntries)
        drop(index.find(order.back().hashedKey()));
    order.splice(order.begin(), fresh);
    ++shard.insertions;
    // The index keys view the node's own string, not this thread's key.
    index.emplace(order.front().hashedKey(), order.begin());
}

void DnsCache::clear()
{
    for (auto &shard : shards_) {
        std::lock_guard lock(shard.mutex);
        shard.order.clear();
        shard.index.clear();
    }
}

std::size_t DnsCache::size() const
{
    std::size_t count = 0;
    for (const auto &shard : shards_) {
        std::lock_guard lock(shard.mutex);
        count += shard.order.size();
    }
    return count;
}

} // namespace tamsk::net
