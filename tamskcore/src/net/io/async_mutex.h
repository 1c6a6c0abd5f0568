#pragma once

#include "net/io/asio_types.h"

#include <deque>
#include <memory>

namespace tamsk::net {

// A mutual exclusion for coroutines of one single-threaded executor: lock() suspends until the holder
// unlocks. Waiters are served in arrival order; a waiter whose coroutine is cancelled leaves the queue.
class AsyncMutex
{
public:
    class Guard
    {
    public:
        explicit Guard(AsyncMutex &mutex) : mutex_(&mutex) {}
        Guard(Guard &&other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        Guard &operator=(Guard &&) = delete;
        ~Guard()
        {
            if (mutex_)
                mutex_->unlock();
        }

    private:
        AsyncMutex *mutex_;
    };

    awaitable<Guard> lock();
    void unlock();

private:
    struct Waiter
    {
        explicit Waiter(const asio::any_io_executor &executor) : timer(executor, Clock::time_point::max()) {}
        asio::steady_timer timer;
        bool granted = false;
    };

    bool locked_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

} // namespace tamsk::net
