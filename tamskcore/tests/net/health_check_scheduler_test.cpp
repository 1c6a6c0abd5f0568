// What the health-check scheduler promises beyond what a run of the core can pin down: once its groups are
// replaced or stopped, not even a test that was under way reports any more, and every member of a round is
// reported, also when its test fails by throwing.
#include "net/health/health_check_scheduler.h"
#include "support/engine_fixture.h"
#include "support/test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <tuple>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

using Result = std::tuple<std::string, std::string, int>; // group, proxy, delay

// Collects reports from the scheduler's thread under a mutex; the test reads them from its own
// thread.
class Results
{
public:
    HealthCheckResult sink()
    {
        // Captures `this`, so every sink handed out must stop being called before this object is
        // destroyed.
        return [this](const std::string &group, const std::string &proxy, int delay) {
            std::lock_guard lock(mutex_);
            list_.emplace_back(group, proxy, delay);
        };
    }
    std::vector<Result> list()
    {
        std::lock_guard lock(mutex_);
        // Sorts a copy so comparisons do not depend on the order in which probes finished.
        auto sorted = list_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::mutex mutex_;
    std::vector<Result> list_;
};

// "slow" is held until released, "throws" throws, any other proxy answers in 10 ms.
class ScriptedProbe
{
public:
    // A timer due at the largest time point never expires by itself; only release() ends the wait.
    explicit ScriptedProbe(asio::io_context &io) : gate_(io, Clock::time_point::max()) {}

    DelayProbe function()
    {
        // Returns 10 at once for ordinary proxies, so only "slow" can still be running when groups
        // change.
        return [this](const std::string &proxy, const std::string &, Clock::duration) -> awaitable<int> {
            if (proxy == "throws")
                throw std::runtime_error("the test broke down");
            if (proxy != "slow")
                co_return 10;
            started = true;
            // asTuple turns the cancellation into an error value instead of an exception, so the
            // coroutine goes on to set `finished` and return 20.
            co_await gate_.async_wait(asTuple);
            finished = true;
            co_return 20;
        };
    }
    void release()
    {
        // Posts the cancel onto the timer's own executor, so it runs on the fixture thread rather
        // than racing the waiting coroutine from the test thread.
        asio::post(gate_.get_executor(), [this] { gate_.cancel(); });
    }

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};

private:
    asio::steady_timer gate_;
};

HealthCheckGroup group(std::string name, std::vector<std::string> proxies)
{
    HealthCheckGroup check;
    check.name = std::move(name);
    check.proxies = std::move(proxies);
    // An interval of one hour keeps each test to the first round, which runs at once; the URL is
    // never fetched by the scripted probe.
    check.url = "http://127.0.0.1:9/";
    check.interval = std::chrono::hours(1);
    return check;
}

// Returns once everything posted to `io` before it has run.
void drain(asio::io_context &io)
{
    // With a single thread running `io`, the posted handler runs only after the handlers queued
    // before it.
    std::promise<void> done;
    asio::post(io, [&] { done.set_value(); });
    done.get_future().wait();
}

} // namespace

TEST(HealthCheckScheduler, ATestUnderWayIsNotReportedOnceItsGroupsAreGone)
{
    struct Case
    {
        const char *how;
        bool replace; // else stop
        std::vector<Result> reported;
    };
    // After replacement only the new group's result may appear; the old "slow" result of 20 must
    // be dropped even though its probe finishes.
    const Case cases[] = {
        {"replaced by other groups", true, {{"New", "fast", 10}}},
        {"stopped", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Results results; // outlives every callback
        FixtureThread thread;
        ScriptedProbe probe(thread.io());
        HealthCheckScheduler scheduler(thread.io().get_executor(), probe.function());
        scheduler.setGroups({group("Old", {"slow"})}, results.sink());
        // Waits until the slow probe is actually blocked, so the change below happens while a test
        // is under way.
        ASSERT_TRUE(eventually([&] { return probe.started.load(); }));

        if (c.replace)
            scheduler.setGroups({group("New", {"fast"})}, results.sink());
        else
            scheduler.stop();
        probe.release();
        ASSERT_TRUE(eventually([&] { return probe.finished.load(); }));
        // Lets any report the finished slow probe might still post run before the results are
        // read.
        drain(thread.io());
        if (c.replace) {
            ASSERT_TRUE(eventually([&] { return !results.list().empty(); }));
        }
        EXPECT_EQ(results.list(), c.reported);
    }
}

TEST(HealthCheckScheduler, EveryMemberIsReportedAlsoWhenItsTestThrows)
{
    Results results;
    std::atomic<int> rounds{0};
    FixtureThread thread;
    ScriptedProbe probe(thread.io());
    HealthCheckScheduler scheduler(thread.io().get_executor(), probe.function());
    scheduler.setGroups({group("G", {"throws", "fast"})}, results.sink(), [&](const std::string &) { ++rounds; });
    ASSERT_TRUE(eventually([&] { return rounds == 1; }));
    // The throwing member is reported with a delay of -1; sorting puts "fast" before "throws".
    EXPECT_EQ(results.list(), (std::vector<Result>{{"G", "fast", 10}, {"G", "throws", -1}}));
}

TEST(HealthCheckScheduler, ALazyCheckCountsTheUseOfTheGroupsItIsUsedThrough)
{
    Results results;
    std::atomic<int> rounds{0};
    std::atomic<int> clockRounds{0};
    FixtureThread thread;
    ScriptedProbe probe(thread.io());
    HealthCheckScheduler scheduler(thread.io().get_executor(), probe.function());
    auto provider = group("sub", {"p1"});
    provider.interval = std::chrono::milliseconds(50);
    provider.lazy = true;
    // Being lazy, this check runs again only after one of the groups in usedThrough has been used.
    provider.usedThrough = {"Proxy"};
    // Beside it a check of the same interval that is not lazy: its rounds show the intervals passing.
    auto clockCheck = group("clock", {"c1"});
    clockCheck.interval = provider.interval;
    scheduler.setGroups({provider, clockCheck}, results.sink(),
                        [&](const std::string &name) { ++(name == "clock" ? clockRounds : rounds); });
    const auto twoIntervalsPass = [&] {
        const int start = clockRounds;
        // Three clock rounds from an arbitrary point guarantee at least two whole intervals, since
        // the start may fall mid-interval.
        return eventually([&] { return clockRounds >= start + 3; });
    };
    ASSERT_TRUE(eventually([&] { return rounds == 1; })) << "the first round runs unused too";
    ASSERT_TRUE(twoIntervalsPass());
    EXPECT_EQ(rounds, 1) << "unused since";
    // Touching a group the provider is not used through must not start a round.
    scheduler.touch("Other");
    ASSERT_TRUE(twoIntervalsPass());
    EXPECT_EQ(rounds, 1) << "a group that does not use the provider";
    scheduler.touch("Proxy");
    EXPECT_TRUE(eventually([&] { return rounds == 2; }));
}
