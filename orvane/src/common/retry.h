#pragma once

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <type_traits>

// Runs `task` until `retryIf` rejects its result, at most maxAttempts times (at least once), waiting `delay`
// between runs (no wait for a zero or negative delay). Yields the first result that retryIf lets through, or
// the last one. An error of the task is not caught: it ends the retries and reaches the caller.
// `task` is a callable returning a QCoro::Task<T>; `retryIf` a predicate on const T &.
template <typename RetryIf, typename TaskFactory, typename T = typename std::invoke_result_t<TaskFactory &>::value_type>
QCoro::Task<T> retry(RetryIf retryIf, TaskFactory task, int maxAttempts = 3,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(200))
{
    const int attempts = std::max(1, maxAttempts);
    for (int attempt = 1;; ++attempt) {
        T result = co_await task();
        if (!retryIf(result) || attempt >= attempts) {
            co_return result;
        }
        if (delay.count() > 0) {
            co_await QCoro::sleepFor(delay);
        }
    }
}
