#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace ListExt {

// Consecutive slices of `size` items (100 unless given), the last one holding the rest; none for an empty list.
template <typename T>
std::vector<std::vector<T>> batch(const std::vector<T> &items, std::size_t size = 100)
{
    std::vector<std::vector<T>> batches;
    for (std::size_t start = 0; start < items.size(); start += size) {
        const std::size_t end = std::min(items.size(), start + size);
        batches.emplace_back(items.begin() + start, items.begin() + end);
    }
    return batches;
}

// Drops the oldest (first) items until at most maxLength remain; maxLength 0 means no limit.
template <typename List>
void truncate(List &items, std::size_t maxLength)
{
    if (maxLength != 0 && items.size() > maxLength) {
        items.erase(items.begin(), items.begin() + (items.size() - maxLength));
    }
}

// The last item, or `fallback` for an empty list.
template <typename List, typename T>
auto safeLast(const List &items, T fallback)
{
    return items.empty() ? typename List::value_type(std::move(fallback)) : items.back();
}

} // namespace ListExt

namespace SetExt {

// Removes `value` when the set holds it, else adds it.
template <typename Set, typename T>
void addOrRemove(Set &set, const T &value)
{
    if (auto found = set.find(value); found != set.end()) {
        set.erase(found);
    } else {
        set.insert(value);
    }
}

} // namespace SetExt
