#pragma once

#include "net/io/asio_types.h"

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamsk::net {

// Concurrent requests for one key share one run. A request that finds no run for its key in flight runs it
// itself, in its own coroutine (most requests are alone: they pay for no spawned coroutine, timer or copy);
// requests for the key meanwhile wait for its result, each parked on a timer of its own executor, which the
// finished run wakes there. Should the running request give up (cancelled, or its coroutine destroyed), the
// waiting ones start over, one of them running it anew. Thread-safe: the keys are spread over shards with a lock
// each, so threads asking for different keys seldom wait for one another.
template <typename T>
class LookupFlights
{
public:
    // `run()` gives the awaitable that finds the value. The key travels in the coroutine's frame, so a caller
    // need not be a coroutine to keep it.
    template <typename Run>
    awaitable<T> join(std::string key, Run run)
    {
        auto executor = co_await asio::this_coro::executor;
        auto &shard = shardOf(key);
        for (;;) {
            std::shared_ptr<Flight> flight;
            std::shared_ptr<asio::steady_timer> timer;
            {
                std::lock_guard lock(shard.mutex);
                auto [slot, runsHere] = shard.flights.try_emplace(key);
                if (!runsHere) {
                    if (!slot->second)
                        slot->second = std::make_shared<Flight>();
                    flight = slot->second;
                    timer = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
                    flight->waiters.push_back({executor, timer});
                }
            }
            if (!flight) {
                Lead lead{shard, key};
                std::optional<T> value;
                std::exception_ptr error;
                try {
                    value.emplace(co_await run());
                } catch (...) {
                    error = std::current_exception();
                }
                bool gaveUp = false;
                if (error) {
                    auto state = co_await asio::this_coro::cancellation_state;
                    gaveUp = state.cancelled() != asio::cancellation_type::none;
                }
                lead.finish(gaveUp, value, error);
                if (error)
                    std::rethrow_exception(error);
                co_return std::move(*value);
            }

            co_await timer->async_wait(asTuple);
            std::lock_guard lock(flight->mutex);
            switch (flight->outcome) {
            case Outcome::pending:
                throw system_error(asio::error::operation_aborted); // our wait was cancelled
            case Outcome::again:
                continue;
            case Outcome::settled:
                break;
            }
            if (flight->error)
                std::rethrow_exception(flight->error);
            // The last reader takes the value; the others copy it.
            if (--flight->readers == 0)
                co_return std::move(*flight->value);
            co_return *flight->value;
        }
    }

    std::size_t inFlight() const
    {
        std::size_t count = 0;
        for (const auto &shard : shards_) {
            std::lock_guard lock(shard.mutex);
            count += shard.flights.size();
        }
        return count;
    }

private:
    enum class Outcome
    {
        pending,
        settled,
        again, // the run was given up: start over
    };

    // What the requests waiting on a run share; made by the first of them.
    struct Flight
    {
        struct Waiter
        {
            asio::any_io_executor executor;
            std::weak_ptr<asio::steady_timer> timer;
        };
        std::vector<Waiter> waiters; // filled under the shard's lock while the run is listed
        std::mutex mutex;
        Outcome outcome = Outcome::pending;
        std::optional<T> value;
        std::exception_ptr error;
        std::size_t readers = 0;
    };

    // Keyed by views of the running requests' keys, which outlive their listing.
    struct alignas(64) Shard
    {
        mutable std::mutex mutex;
        std::unordered_map<std::string_view, std::shared_ptr<Flight>> flights;
    };

    // The running request's hold on its key: ends the listing and wakes the waiting requests, who start over
    // if it ends without a result.
    class Lead
    {
    public:
        Lead(Shard &shard, const std::string &key) : shard_(shard), key_(key) {}
        Lead(const Lead &) = delete;
        Lead &operator=(const Lead &) = delete;
        ~Lead()
        {
            if (!finished_)
                finish(true, std::nullopt, nullptr);
        }

        void finish(bool gaveUp, const std::optional<T> &value, const std::exception_ptr &error)
        {
            finished_ = true;
            std::shared_ptr<Flight> flight;
            {
                std::lock_guard lock(shard_.mutex);
                auto slot = shard_.flights.find(key_);
                flight = std::move(slot->second);
                shard_.flights.erase(slot);
            }
            if (!flight)
                return;
            {
                std::lock_guard lock(flight->mutex);
                if (gaveUp) {
                    flight->outcome = Outcome::again;
                } else {
                    flight->outcome = Outcome::settled;
                    flight->value = value;
                    flight->error = error;
                    flight->readers = flight->waiters.size();
                }
            }
            for (auto &waiter : flight->waiters)
                if (!waiter.timer.expired()) // else its request, and maybe its executor, are gone
                    asio::post(waiter.executor, [timer = waiter.timer] {
                        if (auto t = timer.lock())
                            t->expires_at(Clock::time_point{}); // also ends a wait not yet begun
                    });
        }

    private:
        Shard &shard_;
        std::string_view key_;
        bool finished_ = false;
    };

    Shard &shardOf(std::string_view key)
    {
        return shards_[std::hash<std::string_view>{}(key) % shards_.size()];
    }

    std::array<Shard, 16> shards_;
};

} // namespace tamsk::net
