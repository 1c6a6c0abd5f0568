#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A one-shot result that coroutines can await, completed from outside (a reply arriving, a timer firing).
// Copies share the same result. The first completion wins; later ones are ignored, so racing completers need
// no "is it done yet" checks. Awaiters are resumed synchronously from the completing call, on its thread.
template <typename T>
class Completer
{
public:
    Completer() : d(std::make_shared<State>()) {}

    bool isCompleted() const
    {
        return d->completed;
    }

    // Returns false (and changes nothing) when the completer had completed already.
    bool complete(T value)
    {
        if (d->completed) {
            return false;
        }
        d->value.emplace(std::move(value));
        settle();
        return true;
    }

    bool completeError(std::exception_ptr error)
    {
        if (d->completed) {
            return false;
        }
        d->error = std::move(error);
        settle();
        return true;
    }

    // Completes with the empty value of T when not completed yet.
    void safeComplete()
    {
        complete(T{});
    }

    // Resolves with the value (or rethrows the error) once completed; any number of awaiters.
    QCoro::Task<T> future() const
    {
        auto state = d;
        // Named, not a braced temporary: GCC 12 destroys an aggregate temporary inside co_await twice.
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        // A copy: this QCoro's co_return of an lvalue moves from it, which would empty the shared value.
        co_return T(*state->value);
    }

private:
    struct State
    {
        bool completed = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter
    {
        std::shared_ptr<State> state;

        bool await_ready() const noexcept
        {
            return state->completed;
        }

        void await_suspend(std::coroutine_handle<> waiter)
        {
            state->waiters.push_back(waiter);
        }

        void await_resume() const noexcept {}
    };

    void settle()
    {
        auto state = d; // a resumed waiter may drop the last other reference
        state->completed = true;
        auto waiters = std::exchange(state->waiters, {});
        for (auto waiter : waiters) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> d;
};
