/*
 * Schedules delay tests of groups on one executor and takes calls from any thread, guarded by two
 * mutexes. Each setGroups builds an immutable Run holding the groups and callbacks, and
 * State::replace swaps it in. Every coroutine carries the Run it was started for and reports only
 * while that Run is still current, checked under runMutex. Per group, loop runs round at once and
 * then after each interval, and round spawns probeOne in batches. The used and usedThrough maps
 * record lazy-group use from touch for loop to consume.
 */
#include "net/health/health_check_scheduler.h"

#include <boost/asio/experimental/parallel_group.hpp>

#include <map>
#include <mutex>

namespace tamsk::net {

namespace {

// A group of 20 proxies is tested in batches of 8, 8 and 4, each batch finishing before the next
// starts.
constexpr std::size_t probesAtOnce = 8;

// The groups of one setGroups call and where their results go.
struct Run
{
    std::map<std::string, HealthCheckGroup, std::less<>> groups;
    HealthCheckResult onResult;
    HealthCheckRoundDone onRoundDone;
};

} // namespace

struct HealthCheckScheduler::State
{
    asio::any_io_executor executor;
    DelayProbe probe;

    // Also held while a result is reported, so that replacing the run waits for a report under way.
    std::mutex runMutex;
    std::shared_ptr<const Run> current;

    std::mutex usedMutex;
    std::map<std::string, bool, std::less<>> used; // the current lazy groups: used since their last round?
    std::multimap<std::string, std::string, std::less<>> usedThrough; // group used -> lazy check it counts for

    // Touched only on the executor.
    std::vector<std::weak_ptr<asio::steady_timer>> timers;

    // The use marks are rebuilt first and the Run is swapped last. A report under way holds
    // runMutex, so the swap waits for it; this is what lets setGroups promise no old result after
    // it returns.
    void replace(std::shared_ptr<const Run> run)
    {
        {
            std::lock_guard lock(usedMutex);
            used.clear();
            usedThrough.clear();
            if (run)
                for (const auto &[name, group] : run->groups)
                    if (group.lazy) {
                        // Every new lazy group starts unused, and usedThrough maps each group
                        // named in its usedThrough list to it.
                        used.emplace(name, false);
                        for (const auto &through : group.usedThrough)
                            usedThrough.emplace(through, name);
                    }
        }
        std::lock_guard lock(runMutex);
        current = std::move(run);
    }

    std::shared_ptr<const Run> currentRun()
    {
        std::lock_guard lock(runMutex);
        return current;
    }

    bool isCurrent(const std::shared_ptr<const Run> &run)
    {
        std::lock_guard lock(runMutex);
        return current == run;
    }

    // Reports through `report` unless `run` was replaced meanwhile.
    template <typename Report>
    void reportFor(const std::shared_ptr<const Run> &run, Report report)
    {
        std::lock_guard lock(runMutex);
        if (current == run)
            report();
    }

    // Whether a lazy group was used since the last call; clears the mark.
    bool takeUse(const std::string &group)
    {
        std::lock_guard lock(usedMutex);
        auto it = used.find(group);
        return it != used.end() && std::exchange(it->second, false);
    }

    void cancelTimers()
    {
        for (auto &weak : timers)
            if (auto timer = weak.lock())
                timer->cancel();
        timers.clear();
    }

    static awaitable<void> probeOne(std::shared_ptr<State> self, std::shared_ptr<const Run> run, std::string group,
                                    std::string proxy, std::string url, Clock::duration timeout)
    {
        int delay = -1;
        try {
            delay = co_await self->probe(proxy, url, timeout);
        } catch (const std::exception &) {
            // A probe that throws is a failed test like any other.
        }
        self->reportFor(run, [&] {
            if (run->onResult)
                run->onResult(group, proxy, delay);
        });
    }

    static awaitable<void> round(std::shared_ptr<State> self, std::shared_ptr<const Run> run, HealthCheckGroup group)
    {
        namespace ex = asio::experimental;
        for (std::size_t first = 0; first < group.proxies.size(); first += probesAtOnce) {
            using Operation = decltype(asio::co_spawn(self->executor, std::declval<awaitable<void>>(), asio::deferred));
            std::vector<Operation> batch;
            for (auto i = first; i < std::min(group.proxies.size(), first + probesAtOnce); ++i) {
                batch.push_back(asio::co_spawn(
                    self->executor, probeOne(self, run, group.name, group.proxies[i], group.url, group.timeout),
                    asio::deferred));
            }
            auto probes = ex::make_parallel_group(std::move(batch));
            co_await probes.async_wait(ex::wait_for_all(), asio::deferred);
            // A replaced Run stops between batches; results of the batch just finished were
            // already filtered by reportFor.
            if (!self->isCurrent(run))
                co_return;
        }
        self->reportFor(run, [&] {
            if (run->onRoundDone)
                run->onRoundDone(group.name);
        });
    }

    static awaitable<void> loop(std::shared_ptr<State> self, std::shared_ptr<const Run> run, HealthCheckGroup group)
    {
        // Shared so that cancelTimers can reach it through the weak entry; cancelling ends the
        // wait with an error and thus ends the loop.
        auto timer = std::make_shared<asio::steady_timer>(self->executor);
        self->timers.push_back(timer);
        for (bool first = true;; first = false) {
            if (!first) {
                timer->expires_after(group.interval);
                auto [ec] = co_await timer->async_wait(asTuple);
                if (ec)
                    co_return;
            }
            if (!self->isCurrent(run))
                co_return;
            // The first round runs for lazy groups too: the application shows its delays from the start.
            const bool used = self->takeUse(group.name);
            if (group.lazy && !first && !used)
                continue;
            auto checking = round(self, run, group);
            // Awaited, so the loop's next wait starts only after every batch of this round has
            // finished.
            co_await std::move(checking);
        }
    }
};

HealthCheckScheduler::HealthCheckScheduler(asio::any_io_executor executor, DelayProbe probe)
    : state_(std::make_shared<State>())
{
    state_->executor = std::move(executor);
    state_->probe = std::move(probe);
}

HealthCheckScheduler::~HealthCheckScheduler()
{
    // The loops see that they are no longer current when their timers fire (or when the context goes).
    state_->replace(nullptr);
}

void HealthCheckScheduler::setGroups(std::vector<HealthCheckGroup> groups, HealthCheckResult onResult,
                                     HealthCheckRoundDone onRoundDone)
{
    auto run = std::make_shared<Run>();
    for (auto &group : groups) {
        // The key is copied out before the group is moved into the map; with duplicate names the
        // last group wins.
        auto name = group.name;
        run->groups.insert_or_assign(std::move(name), std::move(group));
    }
    run->onResult = std::move(onResult);
    run->onRoundDone = std::move(onRoundDone);
    state_->replace(run);
    // Timers are touched only on the executor, so the old loops' timers are cancelled in a posted
    // handler.
    asio::post(state_->executor, [state = state_, run = std::shared_ptr<const Run>(run)] {
        state->cancelTimers();
        // A later setGroups or stop may have replaced this Run before the handler runs.
        if (!state->isCurrent(run))
            return;
        for (const auto &[name, group] : run->groups)
            if (group.interval > Clock::duration::zero() && !group.proxies.empty())
                asio::co_spawn(state->executor, State::loop(state, run, group), asio::detached);
    });
}

void HealthCheckScheduler::checkNow(const std::string &group)
{
    auto run = state_->currentRun();
    if (!run)
        return;
    // An unknown name is ignored. The round runs even for lazy groups and leaves their use mark
    // untouched.
    if (auto it = run->groups.find(group); it != run->groups.end())
        asio::co_spawn(state_->executor, State::round(state_, run, it->second), asio::detached);
}

void HealthCheckScheduler::touch(std::string_view group)
{
    std::lock_guard lock(state_->usedMutex);
    if (auto it = state_->used.find(group); it != state_->used.end())
        it->second = true;
    // For a provider check listing "auto" in usedThrough, touch("auto") marks that check; groups
    // that are not lazy are absent from used and left alone.
    for (auto [it, end] = state_->usedThrough.equal_range(group); it != end; ++it)
        state_->used[it->second] = true;
}

void HealthCheckScheduler::stop()
{
    // Replaced synchronously, so no report follows this call; the timers are then cancelled on the
    // executor.
    state_->replace(nullptr);
    asio::post(state_->executor, [state = state_] { state->cancelTimers(); });
}

} // namespace tamsk::net
