/*
 * Runs a one-second loop on the control context. Each tick samples the connection tracker and,
 * when the memory schedule says so given the tracker's size, returns memory from the workers and
 * the control context.
 */
#include "net/traffic_sampler.h"

namespace tamsk::net {

TrafficSampler::TrafficSampler(asio::io_context &control, IoContextPool &workers, ConnectionTracker &tracker)
    : control_(control), workers_(workers), tracker_(tracker)
{
}

void TrafficSampler::start()
{
    asio::co_spawn(control_, beat(), asio::detached);
}

awaitable<void> TrafficSampler::beat()
{
    asio::steady_timer timer(control_);
    for (;;) {
        timer.expires_after(std::chrono::seconds(1));
        auto [ec] = co_await timer.async_wait(asTuple);
        // The wait fails only when it is cancelled or its context stops, which ends the loop.
        if (ec)
            co_return;
        tracker_.sample();
        if (memorySchedule_.due(tracker_.size()))
            returnMemory(workers_, control_);
    }
}

} // namespace tamsk::net
