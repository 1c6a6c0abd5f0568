#include "net/io/io_context_pool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <memory>
#include <vector>

using namespace tamsk::net;

namespace {

// The first `count` CPUs of `from`.
cpu_set_t firstCpus(const cpu_set_t &from, int count)
{
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&narrowed) < count; ++cpu)
        if (CPU_ISSET(cpu, &from))
            CPU_SET(cpu, &narrowed);
    return narrowed;
}

} // namespace

// The default pool has a worker per CPU the process may run on: all of them, and no more than a narrowed affinity
// mask (taskset, a container's CPU set) leaves.
TEST(IoContextPool, DefaultSizeFollowsTheAffinityMask)
{
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    const int cpus = CPU_COUNT(&original);
    EXPECT_EQ(IoContextPool().size(), static_cast<std::size_t>(cpus));

    for (const int allowed : {1, 2, 3}) {
        if (allowed > cpus)
            break;
        const auto narrowed = firstCpus(original, allowed);
        ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(usableCpus(), static_cast<std::size_t>(allowed));
        EXPECT_EQ(IoContextPool().size(), static_cast<std::size_t>(allowed));
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
}

// A claim goes to the worker serving the fewest connections; the accepting worker keeps it while no other serves
// fewer. A claim that ends frees its worker, also after the pool is gone.
TEST(IoContextPool, ClaimsGoToTheLeastBusyWorker)
{
    auto pool = std::make_unique<IoContextPool>(3);
    const auto *second = &pool->at(1);
    auto first = pool->claimLeastBusy(second);
    EXPECT_EQ(first.worker(), 1u);
    std::vector<IoContextPool::Claim> claims;
    for (const std::size_t expected : {0u, 2u, 1u, 0u})
        EXPECT_EQ(claims.emplace_back(pool->claimLeastBusy(second)).worker(), expected);
    EXPECT_EQ(pool->served(0), 2u);
    EXPECT_EQ(pool->served(1), 2u);

    claims.erase(claims.begin()); // one on worker 0
    EXPECT_EQ(pool->served(0), 1u);
    EXPECT_EQ(pool->claimLeastBusy(second).worker(), 0u);
    EXPECT_EQ(pool->claimLeastBusy(nullptr).worker(), 0u); // no accepting worker: the least busy

    pool.reset();
    claims.clear();
}
