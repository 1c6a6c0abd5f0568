#include "net/io/io_context_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <limits>
#include <optional>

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
    served_ = std::shared_ptr<std::atomic<std::size_t>[]>(new std::atomic<std::size_t>[threads]());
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
    return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

IoContextPool::Claim IoContextPool::claimLeastBusy(const asio::io_context *accepting)
{
    std::size_t least = 0;
    std::size_t leastServed = std::numeric_limits<std::size_t>::max();
    std::optional<std::size_t> own;
    std::size_t ownServed = 0;
    for (std::size_t i = 0; i < contexts_.size(); ++i) {
        const auto count = served(i);
        if (contexts_[i].get() == accepting) {
            own = i;
            ownServed = count;
        }
        if (count < leastServed) {
            least = i;
            leastServed = count;
        }
    }
    return Claim(served_, own && ownServed <= leastServed ? *own : least);
}

IoContextPool::Claim::Claim(std::shared_ptr<std::atomic<std::size_t>[]> served, std::size_t worker)
    : served_(std::move(served)), worker_(worker)
{
    served_[worker_].fetch_add(1, std::memory_order_relaxed);
}

IoContextPool::Claim::~Claim()
{
    if (served_)
        served_[worker_].fetch_sub(1, std::memory_order_relaxed);
}

IoContextPool::Claim::Claim(Claim &&other) noexcept : served_(std::move(other.served_)), worker_(other.worker_) {}

IoContextPool::Claim &IoContextPool::Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        if (served_)
            served_[worker_].fetch_sub(1, std::memory_order_relaxed);
        served_ = std::move(other.served_);
        worker_ = other.worker_;
    }
    return *this;
}

void IoContextPool::stop()
{
    guards_.clear();
    for (auto &context : contexts_)
        context->stop();
    for (auto &thread : threads_)
        if (thread.joinable())
            thread.join();
    threads_.clear();
}

} // namespace tamsk::net
