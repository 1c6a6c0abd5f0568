#pragma once

// The outcome of an operation that reports failure without throwing: the value on success, the error text on
// error. Results of different data types never compare equal: they are different C++ types.

#include "enum/enum.h"
#include "models/record.h"

#include <QString>

#include <optional>
#include <utility>

namespace result_detail {
// The data type's name in the text form: "Result<bool>(...)".
template <typename T>
QString typeName()
{
    if constexpr (std::same_as<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (rec::Integer<T>)
        return QStringLiteral("int");
    else if constexpr (std::floating_point<T>)
        return QStringLiteral("double");
    else if constexpr (std::same_as<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::same_as<T, Json>)
        return QStringLiteral("dynamic");
    else if constexpr (rec::Record<T>)
        return QString::fromLatin1(T::recordName.data(), qsizetype(T::recordName.size()));
    else if constexpr (TableEnum<T>)
        return enumTypeName<T>();
    else if constexpr (rec::List<T>)
        return QStringLiteral("List<%1>").arg(typeName<typename T::value_type>());
    else if constexpr (rec::Set<T>)
        return QStringLiteral("Set<%1>").arg(typeName<typename T::value_type>());
    else if constexpr (rec::Map<T>)
        return QStringLiteral("Map<String, %1>").arg(typeName<typename T::mapped_type>());
    else
        static_assert(sizeof(T) == 0, "name this data type here");
}
} // namespace result_detail

template <typename T>
struct Result
{
    std::optional<T> data; // none on error
    ResultType type = ResultType::success;
    QString message; // empty on success

    static Result success(T data)
    {
        return Result{.data = std::move(data), .type = ResultType::success, .message = {}};
    }

    static Result error(QString message)
    {
        return Result{.data = std::nullopt, .type = ResultType::error, .message = std::move(message)};
    }

    bool isSuccess() const
    {
        return type == ResultType::success;
    }

    // "Result<T>(data: ..., type: ResultType.success, message: )"
    QString toString() const
    {
        return QStringLiteral("Result<%1>(data: %2, type: %3, message: %4)")
            .arg(result_detail::typeName<T>(), rec::toText(data), enumText(type), message);
    }

    ORVANE_RECORD_TEMPLATE(Result, ORVANE_FIELD(data), ORVANE_FIELD(type), ORVANE_FIELD(message))
};
