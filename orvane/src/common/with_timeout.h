#pragma once

#include "common/completer.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

template <typename T>
struct TimeoutOptions
{
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    // The value yielded when the time-out passes first; the empty value of T when not given.
    std::function<T()> onTimeout;
    // Runs 300 ms after the time-out, always: also when the operation completed long before.
    std::function<void()> onCleanup;
    // When given, onCleanup is skipped once this object has been destroyed, so the clean-up never reaches
    // into an owner that is gone. Without it onCleanup must own everything it touches.
    QObject *cleanupContext = nullptr;
};

namespace timeout_detail {

inline constexpr std::chrono::milliseconds cleanupDelay{300};

// What a void operation completes with (QCoro's task storage reserves std::monostate for itself).
struct Done
{
};

template <typename T>
using Slot = std::conditional_t<std::is_void_v<T>, Done, T>;

// Stops the timer at once and deletes it later: the call may end inside the timer's own signal.
struct DeleteLater
{
    void operator()(QTimer *timer) const
    {
        timer->stop();
        timer->deleteLater();
    }
};

template <typename T>
QCoro::Task<> relayInto(QCoro::Task<T> operation, Completer<Slot<T>> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await operation;
            result.complete(Done{});
        } else {
            result.complete(co_await operation);
        }
    } catch (...) {
        result.completeError(std::current_exception());
    }
}

} // namespace timeout_detail

// Awaits `operation` for at most options.timeout. Yields its value (its error passes on) or, when the time-out
// passes first, options.onTimeout(). An operation that loses the race keeps running; its result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> operation, TimeoutOptions<T> options = {})
{
    using Slot = timeout_detail::Slot<T>;

    if (options.onCleanup) {
        const auto delay = options.timeout + timeout_detail::cleanupDelay;
        if (options.cleanupContext) {
            QTimer::singleShot(delay, options.cleanupContext, std::move(options.onCleanup));
        } else {
            QTimer::singleShot(delay, std::move(options.onCleanup));
        }
    }

    Completer<Slot> result;
    // The timer holds the completer's state only weakly: a race won by the operation frees it at once. The timer
    // itself goes with this call: thousands of operations decided early leave no timers behind to fire later.
    auto timeoutResult = std::make_shared<Completer<Slot>>(result);
    std::weak_ptr<Completer<Slot>> weakTimeoutResult = timeoutResult;
    std::unique_ptr<QTimer, timeout_detail::DeleteLater> timer(new QTimer);
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [weakTimeoutResult, onTimeout = std::move(options.onTimeout)] {
        auto pending = weakTimeoutResult.lock();
        if (!pending || pending->isCompleted()) {
            return;
        }
        if constexpr (std::is_void_v<T>) {
            if (onTimeout) {
                onTimeout();
            }
            pending->complete(timeout_detail::Done{});
        } else {
            pending->complete(onTimeout ? onTimeout() : T{});
        }
    });
    timer->start(options.timeout);

    timeout_detail::relayInto<T>(std::move(operation), result);
    if constexpr (std::is_void_v<T>) {
        co_await result.future();
    } else {
        co_return co_await result.future();
    }
}
