// Blocking work moved onto a thread pool, as the control plane's file work and the system's name lookups are.
#include "common/offload.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace asio = boost::asio;
using tamsk::offload;

// A caller given up (its time-out or a faster rival won) while the work runs: the work cannot be stopped, so the
// caller resumes with its result once it ends, and nothing throws on a worker thread. The cancellation comes on
// the caller's thread while the work is held, as a time-out's would; the work is let go by a job queued on the pool
// behind whatever the cancellation queued there: passed on, it would reach the work's coroutine first, on the other
// worker.
TEST(Offload, ACallerCancelledWhileTheWorkRunsResumesWithItsResult)
{
    asio::io_context caller;
    asio::thread_pool workers(2);
    std::promise<void> start;
    std::promise<void> release;
    auto started = start.get_future();
    auto released = release.get_future();
    auto work = [&start, &released] {
        start.set_value();
        released.wait();
        return 7;
    };

    asio::cancellation_signal giveUp;
    std::optional<int> result;
    bool ended = false;
    std::exception_ptr failure;
    asio::co_spawn(
        caller, [&]() -> asio::awaitable<void> { result = co_await offload(workers, work); },
        asio::bind_cancellation_slot(giveUp.slot(), [&](std::exception_ptr e) {
            ended = true;
            failure = e;
        }));

    caller.poll(); // the caller awaits the work
    started.wait();
    asio::post(caller, [&] {
        giveUp.emit(asio::cancellation_type::terminal);
        asio::post(workers, [&release] { release.set_value(); });
    });
    caller.run();
    workers.join();

    EXPECT_TRUE(ended);
    EXPECT_FALSE(failure);
    EXPECT_EQ(result, 7);
}
