#include "control/event_hub.h"

#include "common/diagnostics.h"
#include "link/core_link.h"
#include "link/messages.h"

#include <boost/asio/dispatch.hpp>

namespace tamsk::control {

EventHub::EventHub(link::CoreLink &link) : link_(link) {}

void EventHub::emit(std::string type, Json data, bool droppable)
{
    boost::asio::dispatch(link_.executor(),
                          [this, type = std::move(type), data = std::move(data), droppable]() mutable {
                              auto line = link::eventLine(type, std::move(data));
                              if (droppable)
                                  link_.sendEventLine(std::move(line));
                              else
                                  link_.sendLine(std::move(line));
                          });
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

void EventHub::connection(Json trackerInfo)
{
    emit("request", std::move(trackerInfo), true);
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
