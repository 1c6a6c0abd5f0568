/*
 * Runs worker threads, one io_context each, kept running while idle by a work guard; next() deals
 * the contexts out in turn. All contexts are made before any thread starts, because each thread
 * refers into contexts_, which a later push_back could move.
 */
#include "net/io/io_context_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>

namespace tamsk::net {

std::size_t usableCpus()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(CPU_COUNT(&allowed), 1);
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

IoContextPool::IoContextPool(std::size_t threads)
{
    if (threads == 0)
        threads = usableCpus();
    for (std::size_t i = 0; i < threads; ++i) {
        // One thread per context: the scheduler may skip its locking.
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        guards_.push_back(asio::make_work_guard(*contexts_.back()));
    }
    for (auto &context : contexts_)
        threads_.emplace_back([&context] { context->run(); });
}

IoContextPool::~IoContextPool()
{
    stop();
}

asio::io_context &IoContextPool::next()
{
    // Round robin: with 3 contexts, successive calls get 0, 1, 2, 0.
    return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

void IoContextPool::stop()
{
    // Dropping the guards, then stopping each context, lets every join return.
    guards_.clear();
    for (auto &context : contexts_)
        context->stop();
    for (auto &thread : threads_)
        if (thread.joinable())
            thread.join();
    threads_.clear();
}

} // namespace tamsk::net
