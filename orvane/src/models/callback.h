#pragma once

// A function held by a record. Functions have no value equality, so records compare, hash and print them by
// identity: two Callbacks are equal when they are copies of one Callback, or both empty.

#include "models/record.h"

#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)>
{
public:
    Callback() = default;

    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, F &, Args...>)
        Callback(F function)
        : m_function(std::make_shared<const std::function<R(Args...)>>(std::move(function)))
    {
    }

    explicit operator bool() const
    {
        return m_function != nullptr;
    }

    R operator()(Args... args) const
    {
        return (*m_function)(std::forward<Args>(args)...);
    }

    bool operator==(const Callback &) const = default;

    const void *identity() const
    {
        return m_function.get();
    }

private:
    std::shared_ptr<const std::function<R(Args...)>> m_function;
};

template <typename R, typename... Args>
std::size_t qHash(const Callback<R(Args...)> &callback, std::size_t seed = 0)
{
    return qHash(callback.identity(), seed);
}

namespace rec {
// The text form of a function field, or of a list of them: "Function", "null", "[Function, Function]".
struct CallbackText
{
    template <typename R, typename... Args>
    QString text(const Callback<R(Args...)> &callback) const
    {
        return callback ? QStringLiteral("Function") : QStringLiteral("null");
    }

    template <typename R, typename... Args>
    QString text(const QList<Callback<R(Args...)>> &callbacks) const
    {
        return QLatin1Char('[') + detail::joined(callbacks, [this](const auto &c) { return text(c); }) +
               QLatin1Char(']');
    }
};
} // namespace rec
