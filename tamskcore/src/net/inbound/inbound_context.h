#pragma once

#include "common/log.h"
#include "net/inbound/inbound_credentials.h"
#include "net/io/once_per_key.h"
#include "net/outbound/outbound.h"
#include "net/relay/connection_tracker.h"
#include "net/relay/relay.h"
#include "net/routing/router.h"

#include <atomic>
#include <memory>

namespace tamsk::net {

// Everything an inbound connection needs from the engine; shared, immutable per configuration.
struct InboundContext
{
    std::shared_ptr<Router> router;
    ConnectionTracker *tracker = nullptr;
    DialContext dial;
    RelayOptions relay;
    // Time a client gets to finish its proxy request (SOCKS5 greeting and request, HTTP head).
    Clock::duration handshakeTimeout = std::chrono::seconds(10);
    // A UDP association (or one of its flows) with no datagram for this long is closed.
    Clock::duration udpIdleTimeout = std::chrono::minutes(1);
    // A fresh connection whose remote sends nothing this long after the request is reported (never closed).
    Clock::duration firstReplyTimeout = std::chrono::seconds(15);
    // Between requests on a kept-alive plain HTTP connection.
    Clock::duration httpKeepAliveTimeout = std::chrono::minutes(1);
    // Asked of every HTTP and SOCKS client when the profile names users.
    InboundCredentials credentials;
    LogSink log;
    // The level `log` filters by, when it does: lines below it are not even put together.
    const std::atomic<config::LogLevel> *logLevel = nullptr;
    // What UDP flows would repeat about a line, told once per rule and line; null: every time.
    OncePerKey *toldUdpLines = nullptr;

    bool writes(config::LogLevel level) const
    {
        return log && (!logLevel || config::passes(level, logLevel->load(std::memory_order_relaxed)));
    }
    void write(config::LogLevel level, const std::string &text) const
    {
        if (log)
            log(level, text);
    }
};

} // namespace tamsk::net
