#pragma once

#include "data_plane/event_sink.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tamsk::link {
class CoreLink;
}

namespace tamsk::control {

// Turns the core's events into event lines on the link: logs (filtered by the configured level) and tracked
// connections, both sent only while the application has its event stream on (startLog), delay results, loaded
// providers and the crash notice. Callable from any thread, and written in the order they were made: calls
// from other threads are handed to the link's executor, calls on it go out at once (with all queued before),
// so an event made while handling a request is on the link before that request's reply. Connection records
// are built and written in batches, a few milliseconds after the first of them.
class EventHub final : public data_plane::EventSink
{
public:
    explicit EventHub(link::CoreLink &link);

    void log(config::LogLevel level, std::string text) override;
    void delay(std::string name, std::string url, int value) override;
    void connection(std::function<Json()> record) override;
    bool connectionsWanted() const override
    {
        return streaming_;
    }
    void providerLoaded(std::string name) override;
    void crash(std::string message);

    // Log lines at or above the configured level also go to watchers (the external controller's log streams),
    // whether or not the application has its log stream on. Called on the link's executor, like the watchers.
    using LogWatcher = std::function<void(config::LogLevel level, const std::string &text)>;
    std::uint64_t watchLogs(LogWatcher watcher);
    void unwatchLogs(std::uint64_t id);

    void setLogLevel(config::LogLevel level)
    {
        level_ = level;
    }
    config::LogLevel logLevel() const
    {
        return level_;
    }
    void setStreaming(bool on)
    {
        streaming_ = on;
    }
    bool streaming() const
    {
        return streaming_;
    }

private:
    struct Pending
    {
        std::string type;
        Json data;
        std::function<Json()> record; // set for connection records, built when written
        bool droppable = true;
    };

    void emit(std::string type, Json data, bool droppable);
    // On the link's executor: writes every queued event in order.
    void writePending();

    link::CoreLink &link_;
    std::mutex mutex_;
    std::vector<Pending> pending_;
    bool batchScheduled_ = false;
    boost::asio::steady_timer batchTimer_; // used on the link's executor only
    std::atomic<config::LogLevel> level_{config::LogLevel::Info};
    std::atomic<bool> streaming_{false};
    std::atomic<std::size_t> watcherCount_{0};
    std::map<std::uint64_t, LogWatcher> watchers_; // on the link's executor only
    std::uint64_t nextWatcher_ = 0;
};

} // namespace tamsk::control
