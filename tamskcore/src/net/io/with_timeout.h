#pragma once

#include "net/io/net_error.h"

#include <boost/asio/experimental/parallel_group.hpp>

#include <optional>

namespace tamsk::net {

namespace timeout_detail {
template <typename T>
awaitable<std::optional<T>> asOptional(awaitable<T> operation)
{
    co_return std::optional<T>(co_await std::move(operation));
}
} // namespace timeout_detail

// Runs `operation` against a timer: whichever completes first (also by failing) cancels the other.
// Throws system_error(NetErrc::timedOut) when the timer wins; the operation's own failure passes through
// at once. The operation must react to cancellation (Asio socket, timer and channel operations do).
template <typename T>
awaitable<T> withTimeout(awaitable<T> operation, Clock::duration timeout)
{
    namespace ex = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, timeout);
    if constexpr (std::is_void_v<T>) {
        auto race = ex::make_parallel_group(asio::co_spawn(executor, std::move(operation), asio::deferred),
                                            timer.async_wait(asio::deferred));
        auto [order, operationError, timerError] = co_await race.async_wait(ex::wait_for_one(), asio::deferred);
        if (order[0] == 0) {
            if (operationError)
                std::rethrow_exception(operationError);
            co_return;
        }
        if (timerError)
            throw system_error(timerError);
        throwNetError(NetErrc::timedOut);
    } else {
        auto race = ex::make_parallel_group(
            asio::co_spawn(executor, timeout_detail::asOptional(std::move(operation)), asio::deferred),
            timer.async_wait(asio::deferred));
        auto [order, operationError, value, timerError] = co_await race.async_wait(ex::wait_for_one(), asio::deferred);
        if (order[0] == 0) {
            if (operationError)
                std::rethrow_exception(operationError);
            co_return std::move(*value);
        }
        if (timerError)
            throw system_error(timerError);
        throwNetError(NetErrc::timedOut);
    }
}

} // namespace tamsk::net
