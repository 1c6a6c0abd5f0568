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

std::optional<dns::Answer> DnsCache::find(const std::string &name, std::uint16_t type)
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto it = index_.find(std::string_view(keyOf(name, type)));
    if (it == index_.end())
        return std::nullopt;
    auto entry = it->second;
    if (entry->expiry <= now) {
        order_.erase(entry);
        index_.erase(it);
        return std::nullopt;
    }
    order_.splice(order_.begin(), order_, entry);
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
    if (maxEntries_ == 0 || sectionBytes > maxSectionBytes)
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
    fresh.push_front(Entry{keyOf(name, type), answer, now, now + std::chrono::seconds(ttl)});
    Order dropped;
    Index::node_type slot; // an index node given up, reused for the new entry
    std::lock_guard lock(mutex_);
    const auto drop = [&](Index::iterator it) {
        dropped.splice(dropped.end(), order_, it->second);
        slot = index_.extract(it);
    };
    if (auto it = index_.find(fresh.front().key); it != index_.end())
        drop(it);
    while (order_.size() >= maxEntries_)
        drop(index_.find(order_.back().key));
    order_.splice(order_.begin(), fresh);
    if (slot) {
        slot.key() = order_.front().key;
        slot.mapped() = order_.begin();
        index_.insert(std::move(slot));
    } else {
        index_.emplace(order_.front().key, order_.begin());
    }
}

void DnsCache::clear()
{
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
}

std::size_t DnsCache::size() const
{
    std::lock_guard lock(mutex_);
    return order_.size();
}

} // namespace tamsk::net
