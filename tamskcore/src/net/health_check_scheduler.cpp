/*
 * Schedules group delay tests on one executor, posting every public call there so that State's
 * maps and counters are touched only on it. setGroups and stop raise generation and cancel the
 * timers. Each loop remembers the generation it started under and ends once that differs. A loop
 * runs a round at once and then one per interval, and each round spawns probeOne in batches of
 * probesAtOnce.
 */
#include "net/health_check_scheduler.h"

#include <boost/asio/experimental/parallel_group.hpp>

#include <mutex>

namespace tamsk::net {

namespace {
constexpr std::size_t probesAtOnce = 8;
}

// shared_from_this lets round and loop keep the State alive while suspended, even after the
// scheduler itself is gone.
struct HealthCheckScheduler::State : std::enable_shared_from_this<State>
{
    asio::any_io_executor executor;
    DelayProbe probe;
    HealthCheckResult onResult;
    HealthCheckRoundDone onRoundDone;
    // Touched only on the executor.
    std::uint64_t generation = 0;
    std::map<std::string, HealthCheckGroup> groups;
    std::map<std::string, bool> used;
    std::vector<std::weak_ptr<asio::steady_timer>> timers;

    static awaitable<void> probeOne(std::shared_ptr<State> self, std::string proxy, std::string group,
                                    std::string url, Clock::duration timeout)
    {
        auto delay = co_await self->probe(proxy, url, timeout);
        if (self->onResult)
            self->onResult(group, proxy, delay);
    }

    awaitable<void> round(HealthCheckGroup group)
    {
        namespace ex = asio::experimental;
        auto self = shared_from_this();
        for (std::size_t first = 0; first < group.proxies.size(); first += probesAtOnce) {
            using Operation = decltype(asio::co_spawn(executor, std::declval<awaitable<void>>(), asio::deferred));
            std::vector<Operation> batch;
            for (auto i = first; i < std::min(group.proxies.size(), first + probesAtOnce); ++i) {
                batch.push_back(asio::co_spawn(
                    executor, probeOne(self, group.proxies[i], group.name, group.url, group.timeout), asio::deferred));
            }
            auto probes = ex::make_parallel_group(std::move(batch));
            co_await probes.async_wait(ex::wait_for_all(), asio::deferred);
        }
        if (onRoundDone)
            onRoundDone(group.name);
    }

    awaitable<void> loop(HealthCheckGroup group, std::uint64_t ownGeneration)
    {
        auto self = shared_from_this();
        auto timer = std::make_shared<asio::steady_timer>(executor);
        timers.push_back(timer);
        for (bool first = true;; first = false) {
            if (!first) {
                timer->expires_after(group.interval);
                auto [ec] = co_await timer->async_wait(asTuple);
                // A cancelled timer or a newer generation ends the loop. round and probeOne do not
                // check generation themselves, so a round under way finishes and reports.
                if (ec || generation != ownGeneration)
                    co_return;
            }
            // operator[] inserts false for a group never touched, so an untouched lazy group skips
            // every round after the first.
            if (group.lazy && !first && !used[group.name])
                continue;
            // The mark is cleared before the round, so a touch during the round counts toward the
            // next one.
            used[group.name] = false;
            co_await round(group);
            if (generation != ownGeneration)
                co_return;
        }
    }

    void cancelTimers()
    {
        for (auto &weak : timers)
            if (auto timer = weak.lock())
                timer->cancel();
        timers.clear();
    }
};

HealthCheckScheduler::HealthCheckScheduler(asio::any_io_executor executor, DelayProbe probe,
                                           HealthCheckResult onResult, HealthCheckRoundDone onRoundDone)
    : state_(std::make_shared<State>())
{
    state_->executor = std::move(executor);
    state_->probe = std::move(probe);
    state_->onResult = std::move(onResult);
    state_->onRoundDone = std::move(onRoundDone);
}

// stop only posts; the posted handler holds its own reference to State and runs after destruction.
HealthCheckScheduler::~HealthCheckScheduler()
{
    stop();
}

void HealthCheckScheduler::setGroups(std::vector<HealthCheckGroup> groups)
{
    // Old loops see the new generation when their timer fires or their round ends; cancelling the
    // timers makes the wait end at once.
    asio::post(state_->executor, [state = state_, groups = std::move(groups)]() mutable {
        ++state->generation;
        state->cancelTimers();
        state->groups.clear();
        for (auto &group : groups) {
            state->groups[group.name] = group;
            // Only groups with a positive interval and at least one proxy get a loop; the rest are
            // tested through checkNow alone.
            if (group.interval.count() > 0 && !group.proxies.empty())
                asio::co_spawn(state->executor, state->loop(group, state->generation), asio::detached);
        }
    });
}

void HealthCheckScheduler::checkNow(const std::string &group)
{
    // The group is looked up on the executor, against the groups that are current when the handler
    // runs.
    asio::post(state_->executor, [state = state_, group] {
        auto it = state->groups.find(group);
        if (it != state->groups.end())
            asio::co_spawn(state->executor, state->round(it->second), asio::detached);
    });
}

void HealthCheckScheduler::touch(const std::string &group)
{
    // Any name is marked, even one not in the groups; only the lazy loops read the mark.
    asio::post(state_->executor, [state = state_, group] { state->used[group] = true; });
}

void HealthCheckScheduler::stop()
{
    asio::post(state_->executor, [state = state_] {
        ++state->generation;
        state->cancelTimers();
        state->groups.clear();
    });
}

} // namespace tamsk::net
