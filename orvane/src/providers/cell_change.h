#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

// Lists, maps, sets and bounded lists held by a cell count as objects rather than values: a different
// collection is a change even with equal elements, and a change made inside the current collection never is.
// Texts are ranges as well but compare by value.
template <class T>
inline constexpr bool kComparedByIdentity =
    std::ranges::range<const T> && !std::is_same_v<T, QString> && !std::is_same_v<T, QByteArray> &&
    !std::is_same_v<T, QStringView> && !std::is_same_v<T, std::string> && !std::is_same_v<T, std::string_view>;

// Whether `next` replacing `previous` is a change that watchers and listeners hear about. Values compare by
// their equality (records field by field, so a not-a-number real always differs, even from itself);
// collections by identity, which for Qt's implicitly shared containers is sharing the same data: a copy made
// with `copyWith` of a record keeps its unchanged lists, while a rebuilt or appended-to list is a new one.
// Collections without shared data count as a new object on every assignment. Specialise CellChange for a
// state type with a rule of its own.
template <class T>
struct CellChange
{
    static bool changed(const T &previous, const T &next)
    {
        if constexpr (!kComparedByIdentity<T>) {
            return !(previous == next);
        } else if constexpr (requires { previous.isSharedWith(next); }) {
            return !previous.isSharedWith(next);
        } else {
            return true;
        }
    }
};

template <class T>
bool cellValueChanged(const T &previous, const T &next)
{
    return CellChange<T>::changed(previous, next);
}
