#pragma once

// Lets a record hold a FixedList. A bounded list has no value equality: it compares as the same instance or not,
// and prints as its items.

#include "common/fixed_list.h"
#include "models/record.h"

#include <QString>

template <typename T>
std::size_t qHash(const FixedList<T> &list, std::size_t seed = 0)
{
    // equal lists are one instance and so share their bound
    return qHash(list.maxLength(), seed);
}

namespace rec {
struct FixedListText
{
    template <typename T>
    QString text(const FixedList<T> &list) const
    {
        return QLatin1Char('[') + detail::joined(list.list(), [](const T &item) { return toText(item); }) +
               QLatin1Char(']');
    }
};
} // namespace rec
