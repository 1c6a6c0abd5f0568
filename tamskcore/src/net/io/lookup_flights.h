#pragma once

#include "net/io/asio_types.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsk::net {

// Concurrent requests for one key share one run: the first caller starts it (detached, so a caller that gives
// up does not end it for the others) and everyone awaits its result. Each waiter parks on a timer of its own
// executor, which the finished run cancels on that executor. Thread-safe.
template <typename T>
class LookupFlights
{
public:
    awaitable<T> join(const std::string &key, std::function<awaitable<T>()> run)
    {
        auto executor = co_await asio::this_coro::executor;
        std::shared_ptr<Flight> flight;
        bool starts = false;
        {
            std::lock_guard lock(mutex_);
            auto &slot = flights_[key];
            if (!slot) {
                slot = std::make_shared<Flight>();
                starts = true;
            }
            flight = slot;
        }
        if (starts)
            asio::co_spawn(executor, fly(key, flight, std::move(run)), asio::detached);

        auto timer = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
        {
            std::lock_guard lock(flight->mutex);
            if (!flight->done)
                flight->waiters.push_back({executor, timer});
        }
        if (!isDone(*flight))
            co_await timer->async_wait(asTuple);
        std::lock_guard lock(flight->mutex);
        if (!flight->done)
            throw system_error(asio::error::operation_aborted); // our wait was cancelled
        if (flight->error)
            std::rethrow_exception(flight->error);
        co_return *flight->value;
    }

    std::size_t inFlight() const
    {
        std::lock_guard lock(mutex_);
        return flights_.size();
    }

private:
    struct Flight
    {
        struct Waiter
        {
            asio::any_io_executor executor;
            std::weak_ptr<asio::steady_timer> timer;
        };
        std::mutex mutex;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<Waiter> waiters;
    };

    static bool isDone(Flight &flight)
    {
        std::lock_guard lock(flight.mutex);
        return flight.done;
    }

    awaitable<void> fly(std::string key, std::shared_ptr<Flight> flight, std::function<awaitable<T>()> run)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await run();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            flights_.erase(key);
        }
        std::vector<typename Flight::Waiter> waiters;
        {
            std::lock_guard lock(flight->mutex);
            flight->done = true;
            flight->value = std::move(value);
            flight->error = error;
            waiters.swap(flight->waiters);
        }
        for (auto &waiter : waiters)
            asio::post(waiter.executor, [timer = waiter.timer] {
                if (auto t = timer.lock())
                    t->cancel();
            });
    }

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};

} // namespace tamsk::net
