#pragma once

// Waiting for a task in a test: QCoro::waitFor alone never returns from a task that throws, so the task is
// awaited inside a coroutine that catches its error, and the test looks at what it ended with.

#include "common/error_text.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What a task ended with: its value (for a task without one, an empty marker) or the error it threw.
template <typename T>
struct TaskOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const
    {
        return !error;
    }

    // The error's message, empty when the task succeeded.
    QString errorText() const
    {
        return error ? ::errorText(error) : QString();
    }
};

// Awaits the task and keeps what it ended with; never throws.
template <typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace();
        } else {
            T value = co_await task;
            outcome.value = std::move(value);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs the event loop until the task ends; never throws.
template <typename T>
TaskOutcome<T> outcomeOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

// Runs the event loop until the task ends and returns its value, or rethrows its error so that the test fails
// with it.
template <typename T>
T resultOf(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome = outcomeOf(std::move(task));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}
