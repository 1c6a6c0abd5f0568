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
    if (!streaming_ || !config::passes(level, level_))
        return;
    emit("log", Json{{"LogLevel", config::wireName(level)}, {"Payload", std::move(text)}}, true);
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
