#pragma once

#include "net/io/asio_types.h"

#include <atomic>
#include <functional>

namespace tamsk::net {

// When bytes last moved on a connection; touched from the threads of both its streams where they differ.
class Activity
{
public:
    void touch()
    {
        last_.store(Clock::now(), std::memory_order_relaxed);
    }
    Clock::time_point last() const
    {
        return last_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<Clock::time_point> last_{Clock::now()};
};

// Calls `onIdle` and returns once nothing has moved for `idle`; returns quietly when cancelled (which is how
// a connection that ends first stops its watch).
awaitable<void> watchIdle(Activity &activity, Clock::duration idle, std::function<void()> onIdle);

} // namespace tamsk::net
