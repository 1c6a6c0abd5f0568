#pragma once

#include "caller_check.h"
#include "core_supervisor.h"
#include "http_types.h"
#include "log_ring.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace helper::hub {

struct RouterSettings
{
    std::string expectedSha256;
    std::uint16_t port = 47890; // the only Host accepted is 127.0.0.1:<port>
    CallerCheck callerCheck;    // who is calling, and whether they may use start, stop and logs
};

// The four routes `ping`, `start`, `stop` and `logs`, chosen by the first segment of the request path
// alone (any method, further segments and the query ignored).
class Router
{
public:
    Router(RouterSettings settings, CoreSupervisor &supervisor, std::shared_ptr<LogRing> ring);

    // Runs synchronously on the calling worker thread, hashing and process start included.
    HttpReply handle(const HttpRequest &request) const;

    // For a connection to the local socket, as soon as it is accepted: the answer that refuses a caller who
    // may use none of the routes it is there for (`start`, `stop`, `logs`; the port answers `ping` to anyone),
    // or nothing. Such a caller thus holds none of the socket's connection slots.
    std::optional<HttpReply> refusalOfLocalCaller(const ClientConnection &connection) const;

private:
    HttpReply start(const HttpRequest &request, const Caller &caller) const;

    const RouterSettings settings_;
    const std::string acceptedHost_;
    CoreSupervisor &supervisor_;
    const std::shared_ptr<LogRing> ring_;
};

// "/ping/x?y=1" -> "ping"; also for the absolute form "http://127.0.0.1:47890/ping".
std::string_view firstPathSegment(std::string_view target);

} // namespace helper::hub
