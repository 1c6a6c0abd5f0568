#pragma once

#include "net/io/asio_types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The periodic delay test of one url-test or fallback group, or of a proxy provider's proxies.
struct HealthCheckGroup
{
    std::string name;
    std::vector<std::string> proxies; // the members to test
    std::string url;
    Clock::duration interval = std::chrono::seconds(300); // 0: no rounds of its own, only checkNow()
    Clock::duration timeout = std::chrono::milliseconds(5000);
    bool lazy = false; // skip rounds while the group has not been used since the last one
    // Groups whose use counts as a use of this check too (the groups that take a provider's proxies).
    std::vector<std::string> usedThrough;
};

// Tests one proxy: the delay in milliseconds or -1.
using DelayProbe =
    std::function<awaitable<int>(const std::string &proxy, const std::string &url, Clock::duration timeout)>;
// One result: group, proxy, delay.
using HealthCheckResult = std::function<void(const std::string &group, const std::string &proxy, int delay)>;
// All members of a group were tested in one round.
using HealthCheckRoundDone = std::function<void(const std::string &group)>;

// Runs the health checks of groups on one executor: a first round at once, then one per interval; each
// round tests the members concurrently (a few at a time) and reports every result. Safe to call from any
// thread.
class HealthCheckScheduler
{
public:
    HealthCheckScheduler(asio::any_io_executor executor, DelayProbe probe);
    // Does not post to the executor, so it may run after the executor's context is gone.
    ~HealthCheckScheduler();
    HealthCheckScheduler(const HealthCheckScheduler &) = delete;
    HealthCheckScheduler &operator=(const HealthCheckScheduler &) = delete;

    // Replaces the groups and where their results go. The previous groups' rounds stop: once this returns,
    // none of their results is reported any more, not even one of a test that was under way.
    void setGroups(std::vector<HealthCheckGroup> groups, HealthCheckResult onResult,
                   HealthCheckRoundDone onRoundDone = {});
    // Runs one round of `group` now (also for lazy groups and groups without an interval).
    void checkNow(const std::string &group);
    // Marks a lazy group as used, so that its next round runs. Cheap: routing calls it for every connection.
    void touch(std::string_view group);
    // Stops every round; like setGroups with no groups.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tamsk::net
