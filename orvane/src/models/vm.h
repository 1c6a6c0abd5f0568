#pragma once

// Generic pair and triple, the values of derived cells that watch two or three inputs and of plain two- or
// three-part results. Values of different type arguments are different types and never compare equal.

#include "models/record.h"
#include "models/result.h"

#include <QString>

template <typename A, typename B>
struct VM2
{
    A a{};
    B b{};

    // "VM2<bool, int>(a: true, b: 3)"
    QString toString() const
    {
        return QStringLiteral("VM2<%1, %2>(a: %3, b: %4)")
            .arg(result_detail::typeName<A>(), result_detail::typeName<B>(), rec::toText(a), rec::toText(b));
    }

    ORVANE_RECORD_TEMPLATE(VM2, ORVANE_FIELD(a), ORVANE_FIELD(b))
};

template <typename A, typename B, typename C>
struct VM3
{
    A a{};
    B b{};
    C c{};

    // "VM3<bool, int, ProxiesSortType>(a: true, b: 3, c: ProxiesSortType.none)"
    QString toString() const
    {
        return QStringLiteral("VM3<%1, %2, %3>(a: %4, b: %5, c: %6)")
            .arg(result_detail::typeName<A>(), result_detail::typeName<B>(), result_detail::typeName<C>(),
                 rec::toText(a), rec::toText(b), rec::toText(c));
    }

    ORVANE_RECORD_TEMPLATE(VM3, ORVANE_FIELD(a), ORVANE_FIELD(b), ORVANE_FIELD(c))
};
