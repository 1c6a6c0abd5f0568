#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// A list that keeps only its latest maxLength items (0: no limit). Copies made with copyWith() share the item
// storage with their source, so a state cell can announce "the items changed" by handing out a new FixedList
// over the same items; clear() empties every list that shares the storage.
//
// There is no value equality: operator== tells whether two values are the same list instance (a plain copy of
// a FixedList is the same instance, a copyWith() result is a new one), like a reference compare.
template <typename T>
class FixedList
{
public:
    explicit FixedList(std::size_t maxLength, std::vector<T> items = {})
        : m_maxLength(maxLength), m_items(std::make_shared<std::deque<T>>(items.begin(), items.end())),
          m_instance(nextInstance())
    {
        truncate();
    }

    void add(T item)
    {
        m_items->push_back(std::move(item));
        truncate();
    }

    // A snapshot of the items, oldest first.
    std::vector<T> list() const
    {
        return std::vector<T>(m_items->begin(), m_items->end());
    }

    FixedList copyWith() const
    {
        return FixedList(m_maxLength, m_items);
    }

    void clear()
    {
        m_items->clear();
    }

    const T &operator[](std::size_t index) const
    {
        return (*m_items)[index];
    }

    std::size_t size() const
    {
        return m_items->size();
    }

    bool isEmpty() const
    {
        return m_items->empty();
    }

    std::size_t maxLength() const
    {
        return m_maxLength;
    }

    bool sharesItemsWith(const FixedList &other) const
    {
        return m_items == other.m_items;
    }

    bool operator==(const FixedList &other) const
    {
        return m_instance == other.m_instance;
    }

private:
    FixedList(std::size_t maxLength, std::shared_ptr<std::deque<T>> items)
        : m_maxLength(maxLength), m_items(std::move(items)), m_instance(nextInstance())
    {
    }

    void truncate()
    {
        while (m_maxLength != 0 && m_items->size() > m_maxLength) {
            m_items->pop_front();
        }
    }

    static std::uint64_t nextInstance()
    {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }

    std::size_t m_maxLength;
    std::shared_ptr<std::deque<T>> m_items;
    std::uint64_t m_instance;
};
