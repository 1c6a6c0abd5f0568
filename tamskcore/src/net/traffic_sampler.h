#pragma once

#include "net/io/asio_types.h"
#include "net/io/io_context_pool.h"
#include "net/io/memory_return.h"
#include "net/relay/connection_tracker.h"

namespace tamsk::net {

// The engine's beat, once a second on the control thread: the tracker's traffic rate, and the memory of ended
// connections back to the system when the schedule says so.
class TrafficSampler
{
public:
    TrafficSampler(asio::io_context &control, IoContextPool &workers, ConnectionTracker &tracker);

    // Beats until the control context stops.
    void start();

private:
    awaitable<void> beat();

    asio::io_context &control_;
    IoContextPool &workers_;
    ConnectionTracker &tracker_;
    MemoryReturnSchedule memorySchedule_;
};

} // namespace tamsk::net
