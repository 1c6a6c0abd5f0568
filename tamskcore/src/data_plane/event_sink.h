#pragma once

#include "common/enums.h"
#include "common/json.h"

#include <functional>
#include <string>

namespace tamsk::data_plane {

// How the data plane reports to the application. Every call is safe from any thread; the events go out
// on the link in the order they were made.
class EventSink
{
public:
    virtual ~EventSink() = default;

    // A log line; sent only while the application has the log stream on and the level passes the
    // configured log level.
    virtual void log(config::LogLevel level, std::string text) = 0;
    // A delay result of a background health check: the milliseconds, or -1 for a failure.
    virtual void delay(std::string name, std::string url, int value) = 0;
    // A tracked connection, as the application reads it: "id", "upload", "download", "start", "metadata",
    // "chains", "rule", "rulePayload". `record` is called once, off the caller's thread, when the event is
    // written, so that opening a connection costs no JSON. Dropped unless connectionsWanted().
    virtual void connection(std::function<Json()> record) = 0;
    // Whether connection records go anywhere: only while the application has its event stream on (startLog),
    // so that a connection nobody reads about costs no event at all. Ask before making the record.
    virtual bool connectionsWanted() const = 0;
    // A provider finished loading; the application then asks for it with getExternalProvider.
    virtual void providerLoaded(std::string name) = 0;
};

} // namespace tamsk::data_plane
