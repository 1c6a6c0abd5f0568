#pragma once

#include "net/io/asio_types.h"

#include <functional>

namespace tamsk::net {

// When bytes last moved on a connection.
struct Activity
{
    Clock::time_point last = Clock::now();
    void touch()
    {
        last = Clock::now();
    }
};

// Calls `onIdle` and returns once nothing has moved for `idle`; returns quietly when cancelled (which is how
// a connection that ends first stops its watch).
awaitable<void> watchIdle(Activity &activity, Clock::duration idle, std::function<void()> onIdle);

} // namespace tamsk::net
