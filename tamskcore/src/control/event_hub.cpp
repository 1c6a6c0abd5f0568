#include "control/event_hub.h"

#include "common/diagnostics.h"
#include "link/core_link.h"
#include "link/messages.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

namespace tamsk::control {

namespace {

// Connection records wait this long to go out together: one wake of the link's thread and one write for
// many connections instead of one each.
constexpr auto connectionBatchDelay = std::chrono::milliseconds(5);

} // namespace

EventHub::EventHub(link::CoreLink &link) : link_(link), batchTimer_(link.executor()) {}

void EventHub::emit(std::string type, Json data, bool droppable)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({std::move(type), std::move(data), {}, droppable});
    }
    // Everything queued before goes out first; on the link's executor this runs at once.
    boost::asio::dispatch(link_.executor(), [this] { writePending(); });
}

void EventHub::connection(std::function<Json()> record)
{
    if (!streaming_)
        return;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !batchScheduled_;
        batchScheduled_ = true;
        pending_.push_back({"request", nullptr, std::move(record), true});
    }
    if (first)
        boost::asio::post(link_.executor(), [this] {
            batchTimer_.expires_after(connectionBatchDelay);
            batchTimer_.async_wait([this](boost::system::error_code) { writePending(); });
        });
}

void EventHub::writePending()
{
    std::vector<Pending> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        batchScheduled_ = false;
    }
    for (auto &event : batch) {
        auto line = link::eventLine(event.type, event.record ? event.record() : std::move(event.data));
        if (event.droppable)
            link_.sendEventLine(std::move(line));
        else
            link_.sendLine(std::move(line));
    }
}

void EventHub::log(config::LogLevel level, std::string text)
{
    // Errors also go to standard error, so they are seen while the log stream is off.
    if (level == config::LogLevel::Error)
        diagnostic(text);
    if (!config::passes(level, level_))
        return;
    if (watcherCount_ > 0)
        boost::asio::dispatch(link_.executor(), [this, level, text] {
            for (const auto &[id, watcher] : watchers_)
                watcher(level, text);
        });
    if (streaming_)
        emit("log", Json{{"LogLevel", config::wireName(level)}, {"Payload", std::move(text)}}, true);
}

std::uint64_t EventHub::watchLogs(LogWatcher watcher)
{
    const auto id = ++nextWatcher_;
    watchers_.emplace(id, std::move(watcher));
    watcherCount_ = watchers_.size();
    return id;
}

void EventHub::unwatchLogs(std::uint64_t id)
{
    watchers_.erase(id);
    watcherCount_ = watchers_.size();
}

void EventHub::delay(std::string name, std::string url, int value)
{
    emit("delay", Json{{"name", std::move(name)}, {"url", std::move(url)}, {"value", value}}, true);
}

void EventHub::providerLoaded(std::string name)
{
    emit("loaded", std::move(name), false);
}

void EventHub::crash(std::string message)
{
    emit("crash", std::move(message), false);
}

} // namespace tamsk::control
