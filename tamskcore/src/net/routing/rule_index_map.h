#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tamsk::net {

// Keys and the rule indexes that carry them. Nearly every key belongs to one rule, held in the main table;
// the rare later rules with the same key wait in a side table, for matching that resumes past the first
// (after a rule whose target cannot carry UDP, say). Lookups may take any type the hash and equality take.
template <typename Key, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
class RuleIndexMap
{
public:
    void add(const Key &key, std::uint32_t index)
    {
        auto [it, inserted] = first_.try_emplace(key, index);
        if (inserted)
            return;
        auto &later = later_[key];
        later.insert(std::upper_bound(later.begin(), later.end(), index), std::max(index, it->second));
        it->second = std::min(index, it->second);
    }

    // The lowest index at or above `minimum` for `key`.
    template <typename Probe>
    std::optional<std::uint32_t> atLeast(const Probe &key, std::uint32_t minimum) const
    {
        auto it = first_.find(key);
        if (it == first_.end())
            return std::nullopt;
        if (it->second >= minimum)
            return it->second;
        if (later_.empty())
            return std::nullopt;
        auto more = later_.find(key);
        if (more == later_.end())
            return std::nullopt;
        auto next = std::lower_bound(more->second.begin(), more->second.end(), minimum);
        if (next == more->second.end())
            return std::nullopt;
        return *next;
    }

    bool empty() const
    {
        return first_.empty();
    }
    // Distinct keys.
    std::size_t size() const
    {
        return first_.size();
    }

private:
    std::unordered_map<Key, std::uint32_t, Hash, Equal> first_;
    std::unordered_map<Key, std::vector<std::uint32_t>, Hash, Equal> later_;
};

} // namespace tamsk::net
