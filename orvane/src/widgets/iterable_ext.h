#pragma once

// `separated(items, separator)`: a lazy view of the items with the separator between every two neighbours,
// for building rows and menus with dividers.

#include <iterator>
#include <utility>

namespace IterableExt {

template <class Range, class T>
class Separated
{
public:
    Separated(Range range, T separator) : m_range(std::move(range)), m_separator(std::move(separator)) {}

    class iterator
    {
    public:
        using Inner = decltype(std::begin(std::declval<const Range &>()));
        using value_type = T;
        using difference_type = std::ptrdiff_t;

        iterator(Inner at, const T *separator) : m_at(at), m_separator(separator) {}
        T operator*() const
        {
            return m_onSeparator ? *m_separator : T(*m_at);
        }
        iterator &operator++()
        {
            if (m_onSeparator) {
                m_onSeparator = false;
            } else {
                ++m_at;
                m_onSeparator = true;
            }
            return *this;
        }
        // The separator after the last item is never reached: comparing with end skips it.
        bool operator==(const iterator &end) const
        {
            return m_at == end.m_at;
        }

    private:
        Inner m_at;
        const T *m_separator;
        bool m_onSeparator = false;
    };

    iterator begin() const
    {
        return {std::begin(m_range), &m_separator};
    }
    iterator end() const
    {
        return {std::end(m_range), &m_separator};
    }

private:
    Range m_range;
    T m_separator;
};

template <class Range, class T>
Separated<std::decay_t<Range>, T> separated(Range &&range, T separator)
{
    return {std::forward<Range>(range), std::move(separator)};
}

} // namespace IterableExt
