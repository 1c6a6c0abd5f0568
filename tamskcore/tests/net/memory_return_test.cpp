// Memory given back after connections end: the buffer pool keeps no more than its cap and lets go of what it keeps
// on request, and the return is due once a large enough drop of live connections has come to rest, and once more a
// few looks later.
#include "net/io/buffer_pool.h"
#include "net/io/io_context_pool.h"
#include "net/io/memory_return.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace tamsk::net;

namespace {

// Acquires `count` buffers of `size` at once and releases them all on the calling thread.
void churn(std::size_t size, std::size_t count)
{
    std::vector<PooledBuffer> held;
    for (std::size_t i = 0; i < count; ++i)
        held.push_back(PooledBuffer::acquire(size));
}

std::size_t cachedOn(asio::io_context &context, std::size_t size)
{
    std::promise<std::size_t> cached;
    asio::post(context, [&] { cached.set_value(PooledBuffer::cachedCount(size)); });
    return cached.get_future().get();
}

} // namespace

TEST(BufferPool, KeepsNoMoreThanItsCapAndLetsGoOnRequest)
{
    for (auto size : {PooledBuffer::defaultSize, PooledBuffer::streamingSize, PooledBuffer::sealedStreamingSize,
                      PooledBuffer::bulkSize}) {
        const auto cap = PooledBuffer::cacheLimit(size);
        ASSERT_GT(cap, 0u) << size;
        churn(size, cap + 7);
        EXPECT_EQ(PooledBuffer::cachedCount(size), cap) << size;
        // A buffer taken from the cache goes back to it.
        churn(size, 1);
        EXPECT_EQ(PooledBuffer::cachedCount(size), cap) << size;
    }
    PooledBuffer::releaseCached();
    for (auto size : {PooledBuffer::defaultSize, PooledBuffer::streamingSize, PooledBuffer::bulkSize})
        EXPECT_EQ(PooledBuffer::cachedCount(size), 0u) << size;
    // A size the pool does not keep goes straight back to the allocator.
    churn(1000, 3);
    EXPECT_EQ(PooledBuffer::cachedCount(1000), 0u);
    EXPECT_EQ(PooledBuffer::cacheLimit(1000), 0u);
}

// A relay reads into bulk buffers on one thread and may write and let go of them on another: the reading thread must
// get them back, or it allocates (and faults in) every buffer anew.
TEST(BufferPool, BulkBuffersLetGoOfOnAnotherThreadComeBackToTheReader)
{
    PooledBuffer::releaseCached();
    auto buffer = PooledBuffer::acquire(PooledBuffer::bulkSize);
    auto *const memory = buffer.data();
    std::thread([handedOver = std::move(buffer)]() mutable { handedOver.release(); }).join();
    EXPECT_EQ(PooledBuffer::cachedCount(PooledBuffer::bulkSize), 1u);
    EXPECT_EQ(PooledBuffer::acquire(PooledBuffer::bulkSize).data(), memory);
    PooledBuffer::releaseCached();
}

TEST(MemoryReturnSchedule, DueOnceALargeDropHasComeToRest)
{
    struct Case
    {
        const char *name;
        std::vector<std::size_t> live; // the counts looked at, one per beat
        std::vector<bool> due;
    };
    const std::vector<Case> cases{
        {"a burst of closes, due when it stops and once more three looks later",
         {0, 1000, 600, 0, 0, 0, 0, 0, 0, 0},
         {false, false, false, false, true, false, false, true, false, false}},
        {"a drop below the minimum", {0, 300, 0, 0, 0, 0, 0}, {false, false, false, false, false, false, false}},
        {"growth is never due", {0, 100, 700, 1400, 1400}, {false, false, false, false, false}},
        {"new connections while closing count as rest", {1000, 200, 250}, {false, false, true}},
        {"the next drop is measured from the count at the return",
         {1000, 0, 0, 400, 400, 0, 0, 0},
         {false, false, true, false, false, true, false, false}},
        {"a large drop during the follow-up is due at once",
         {1000, 0, 0, 600, 0, 0},
         {false, false, true, false, false, true}},
    };
    for (const auto &c : cases) {
        MemoryReturnSchedule schedule(512);
        for (std::size_t i = 0; i < c.live.size(); ++i)
            EXPECT_EQ(schedule.due(c.live[i]), c.due[i]) << c.name << ", look " << i;
    }
}

TEST(MemoryReturn, EveryWorkerLetsGoOfItsBuffersThenControlTrims)
{
    IoContextPool workers(2);
    for (std::size_t i = 0; i < workers.size(); ++i) {
        std::promise<void> filled;
        asio::post(workers.at(i), [&] {
            churn(PooledBuffer::streamingSize, 5);
            filled.set_value();
        });
        filled.get_future().get();
        ASSERT_EQ(cachedOn(workers.at(i), PooledBuffer::streamingSize), 5u);
    }
    asio::io_context control;
    auto guard = asio::make_work_guard(control);
    returnMemory(workers, control);
    // The trim reaches the control context once both workers are done.
    EXPECT_EQ(control.run_one(), 1u);
    for (std::size_t i = 0; i < workers.size(); ++i)
        EXPECT_EQ(cachedOn(workers.at(i), PooledBuffer::streamingSize), 0u) << "worker " << i;
    workers.stop();
}
