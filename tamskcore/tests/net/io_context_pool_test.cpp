#include "net/io/io_context_pool.h"

#include <gtest/gtest.h>

#include <sched.h>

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
