/*
 * Keeps rule providers' content current, both on demand and on a timer for http providers.
 * refresh() reads a file or downloads a URL, loads the content into the provider and logs the
 * outcome; a failure leaves the old content in place. follow() records which provider object each
 * http name maps to and starts one updateEvery() loop for each name that is new or whose object
 * changed. Each loop calls following() after every wait and every download, so follow() or stop()
 * end old loops without cancelling them: a loop that is waiting quits when its timer next fires.
 */
#include "net/rule_provider_updates.h"

#include "common/file_access.h"
#include "common/text.h"
#include "net/io/net_error.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tamsk::net {

RuleProviderUpdates::RuleProviderUpdates(asio::io_context &control, std::shared_ptr<EngineShared> shared, Fetch fetch,
                                         Loaded loaded)
    : control_(control), shared_(std::move(shared)), fetch_(std::move(fetch)), loaded_(std::move(loaded))
{
}

awaitable<Result<void>> RuleProviderUpdates::refresh(std::shared_ptr<const RoutingState> state, std::string name)
{
    // An unknown name fails before any I/O, so nothing is logged and `loaded_` is not called.
    auto it = state->providers.find(name);
    if (it == state->providers.end())
        co_return failure("unknown rule provider " + name);
    // The coroutine takes its own reference to the provider, so the provider stays alive across
    // the suspension in the inner refresh.
    auto provider = it->second;
    co_return co_await refresh(name, *provider);
}

awaitable<Result<void>> RuleProviderUpdates::refresh(const std::string &name, RuleProvider &provider)
{
    // Every failure, whether an exception or a bad HTTP status, ends up as text in `fault`. That
    // keeps the logging and the result in one place after the try block.
    const auto &definition = provider.definition();
    std::string fault;
    try {
        using config::ProviderVehicle;
        if (definition.vehicle == ProviderVehicle::File) {
            // The file is read with a size cap. If the read or the load throws, the provider keeps
            // what it had.
            provider.load(fs::readRegularFile(definition.path, maxRuleProviderFileBytes));
        } else if (definition.vehicle == ProviderVehicle::Http) {
            HttpGetOptions options;
            options.timeout = std::chrono::seconds(60);
            auto result = co_await fetch_(definition.url, definition.proxy, options);
            // Only status 200 is accepted. Any other status, such as 304 or 404, leaves the
            // provider and the cache file untouched.
            if (result.status != 200) {
                fault = "the download answered HTTP status " + std::to_string(result.status);
            } else {
                // The content is loaded before the cache file is written, so a body that fails to
                // load is never saved over the last good copy.
                provider.load(result.body);
                if (!definition.path.empty()) {
                    std::error_code ignored; // a missing folder shows as the write's own failure
                    std::filesystem::create_directories(definition.path.parent_path(), ignored);
                    fs::replaceFileAtomically(definition.path, result.body);
                }
            }
        }
    } catch (const std::exception &e) {
        fault = userText(e);
    }
    if (!fault.empty()) {
        // The count is read after the failed attempt, which shows how many entries stay in force.
        shared_->log(config::LogLevel::Warning, "[Provider] " + name + ": " + fault + "; keeping the " +
                                                    counted(provider.count(), "entry", "entries") + " it had");
        co_return failure(fault);
    }
    shared_->log(config::LogLevel::Info,
                 "[Provider] " + name + " loaded " + counted(provider.count(), "entry", "entries"));
    // The callback runs only after a successful load and after the info log line.
    if (loaded_)
        loaded_(name);
    co_return Result<void>{};
}

awaitable<void> RuleProviderUpdates::updateEvery(std::string name, std::shared_ptr<RuleProvider> provider)
{
    // The first wait is chosen as follows. A provider that has never been updated fetches at once.
    // Otherwise the cache file's age is subtracted from the interval. Example: interval 3600 s and
    // a file written 1000 s ago gives a wait of 2600 s. A missing file counts as infinitely old,
    // so it fetches at once. A provider already loaded with interval 0 gets no wait, and no loop
    // runs.
    const auto interval = std::chrono::seconds(provider->definition().intervalSeconds);
    std::optional<Clock::duration> wait;
    if (!provider->updatedAt()) {
        wait = Clock::duration::zero();
    } else if (interval.count() > 0) {
        using SystemDuration = std::chrono::system_clock::duration;
        auto written = fs::lastWriteTime(provider->definition().path);
        // The age is clamped at zero so that a write time in the future does not push the wait
        // beyond one interval.
        auto age = written ? std::max(std::chrono::system_clock::now() - *written, SystemDuration::zero())
                           : SystemDuration::max();
        wait = age < interval ? Clock::duration(interval - age) : Clock::duration::zero();
    }
    asio::steady_timer timer(control_);
    while (wait) {
        timer.expires_after(*wait);
        auto [ec] = co_await timer.async_wait(asTuple);
        // The timer fails when it is cancelled or its context stops. following() is false once
        // follow() or stop() has replaced this provider.
        if (ec || !following(name, provider))
            co_return;
        auto refreshed = co_await refresh(name, *provider);
        // The check is repeated because follow() or stop() may have run during the download.
        if (!following(name, provider))
            co_return;
        // A failure retries after at most 300 s: min(3600, 300) = 300, and 60 stays 60. A success
        // waits the full interval. With interval 0, a successful fetch ends the loop.
        if (!refreshed)
            wait = std::chrono::seconds(interval.count() > 0 ? std::min<long long>(interval.count(), 300) : 300);
        else if (interval.count() > 0)
            wait = Clock::duration(interval);
        else
            wait.reset();
    }
}

bool RuleProviderUpdates::following(const std::string &name, const std::shared_ptr<RuleProvider> &provider)
{
    std::lock_guard lock(mutex_);
    auto it = followed_.find(name);
    // Pointer identity matters here: a new provider object under the same name ends the old loop
    // even though the name is unchanged.
    return it != followed_.end() && it->second == provider;
}

void RuleProviderUpdates::follow(const std::shared_ptr<const RoutingState> &state)
{
    std::map<std::string, std::shared_ptr<RuleProvider>> followed;
    // Only http providers get periodic updates. File providers change only through an explicit
    // refresh.
    for (const auto &[name, provider] : state->providers)
        if (provider->definition().vehicle == config::ProviderVehicle::Http)
            followed.emplace(name, provider);
    std::vector<std::pair<std::string, std::shared_ptr<RuleProvider>>> started;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[name, provider] : followed)
            if (auto it = followed_.find(name); it == followed_.end() || it->second != provider)
                started.emplace_back(name, provider);
        // Names missing from the new map drop out here, and their loops end at their next check.
        followed_ = std::move(followed);
    }
    // Loops are spawned after the lock is released, because updateEvery() calls following(), which
    // takes the same mutex.
    for (auto &[name, provider] : started)
        asio::co_spawn(control_, updateEvery(std::move(name), std::move(provider)), asio::detached);
}

void RuleProviderUpdates::stop()
{
    std::lock_guard lock(mutex_);
    // Loops are not cancelled here. Each one ends the next time it calls following().
    followed_.clear();
}

} // namespace tamsk::net
