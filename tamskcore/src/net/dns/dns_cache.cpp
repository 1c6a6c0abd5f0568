#include "net/dns/dns_cache.h"

#include <algorithm>

namespace tamsk::net {

namespace {

// The type's two bytes, then the name. Lookups reuse one string per thread: no allocation per query.
const std::string &keyOf(const std::string &name, std::uint16_t type)
{
    thread_local std::string key;
    key.assign({static_cast<char>(type >> 8), static_cast<char>(type)});
    key.append(name);
    return key;
}

} // namespace

DnsCache::DnsCache(std::size_t maxEntries) : shards_(maxEntries >= shardedFrom ? shards : 1)
{
    for (auto &shard : shards_)
        shard.maxEntries = maxEntries / shards_.size();
}

DnsCache::Shard &DnsCache::shardOf(std::string_view key)
{
    return shards_[shards_.size() == 1 ? 0 : std::hash<std::string_view>{}(key) % shards_.size()];
}

std::optional<dns::Answer> DnsCache::find(const std::string &name, std::uint16_t type)
{
    const auto now = Clock::now();
    const std::string_view key = keyOf(name, type);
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
    shard.order.splice(shard.order.begin(), shard.order, entry);
    auto answer = entry->answer;
    const auto elapsed =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - entry->stored).count());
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
    const std::string &key = keyOf(name, type);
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
        ttl = std::max(ttl, minimumTtl);
    }
    const auto now = Clock::now();
    // The entry is made, and the ones it replaces freed, outside the lock: every thread's queries pass through it.
    Order fresh;
    fresh.push_front(Entry{key, answer, now, now + std::chrono::seconds(ttl)});
    Order dropped;
    Index::node_type slot; // an index node given up, reused for the new entry
    std::lock_guard lock(shard.mutex);
    auto &order = shard.order;
    auto &index = shard.index;
    const auto drop = [&](Index::iterator it) {
        dropped.splice(dropped.end(), order, it->second);
        slot = index.extract(it);
    };
    if (auto it = index.find(fresh.front().key); it != index.end())
        drop(it);
    while (order.size() >= shard.maxEntries)
        drop(index.find(order.back().key));
    order.splice(order.begin(), fresh);
    if (slot) {
        slot.key() = order.front().key;
        slot.mapped() = order.begin();
        index.insert(std::move(slot));
    } else {
        index.emplace(order.front().key, order.begin());
    }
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
