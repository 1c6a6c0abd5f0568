#pragma once

#include "net/asio_types.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamsk::net {

// The periodic delay test of one url-test or fallback group.
struct HealthCheckGroup
{
    std::string name;
    std::vector<std::string> proxies;  // the members to test
    std::string url;
    std::chrono::seconds interval{300};  // 0: only on demand
    Clock::duration timeout = std::chrono::milliseconds(5000);
    bool lazy = false;  // skip rounds while the group has not been used since the last one
};

// Tests one proxy: the delay in milliseconds or -1.
using DelayProbe = std::function<awaitable<int>(const std::string &proxy, const std::string &url, Clock::duration timeout)>;
// One result: group, proxy, delay.
using HealthCheckResult = std::function<void(const std::string &group, const std::string &proxy, int delay)>;
// All members of a group were tested in one round.
using HealthCheckRoundDone = std::function<void(const std::string &group)>;

// Runs the health checks of groups on one executor: a first round at once, then one per interval; each
// round tests the members concurrently (a few at a time) and reports every result. Safe to call from any
// thread; a new group list replaces the old one and stops its rounds.
class HealthCheckScheduler
{
public:
    HealthCheckScheduler(asio::any_io_executor executor, DelayProbe probe, HealthCheckResult onResult,
                         HealthCheckRoundDone onRoundDone = {});
    ~HealthCheckScheduler();

    void setGroups(std::vector<HealthCheckGroup> groups);
    // Runs one round of `group` now (also for lazy groups and groups without an interval).
    void checkNow(const std::string &group);
    // Marks a lazy group as used, so that its next round runs.
    void touch(const std::string &group);
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tamsk::net
