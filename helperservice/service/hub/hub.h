#pragma once

#include "caller_check.h"
#include "core_supervisor.h"
#include "http_server.h"
#include "log_ring.h"
#include "router.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace helper::hub {

struct HubSettings
{
    std::string expectedCoreSha256; // what `ping` answers and `start` requires
    std::filesystem::path corePath; // the core executable beside the service
    CallerCheck callerCheck;        // who is calling, and whether they may use start, stop and logs
    std::string address = "127.0.0.1";
    std::uint16_t port = 47890; // 0: an ephemeral port (tests)
#ifndef _WIN32
    // The local socket of `start`, `stop` and `logs` (none when empty: then only `ping` is of use).
    std::filesystem::path localSocketPath;
#endif
    std::chrono::milliseconds stopWait{5000};
    unsigned workerThreads = 0; // 0: the number of logical processors, at least 2
};

// The helper's HTTP API with its core child and log ring. The service program fixes the port and the local
// socket; tests run it on a port and socket of their choice.
class Hub
{
public:
    explicit Hub(HubSettings settings);

    // Binds the listeners; returns the cause on failure, the empty text on success.
    std::string listen();
    std::uint16_t port() const;

    void run();   // serves until the process ends (the service program)
    void start(); // serves on background threads until the hub is destroyed (tests)

    CoreSupervisor &coreSupervisor()
    {
        return supervisor_;
    }
    const LogRing &logRing() const
    {
        return *ring_;
    }

private:
    HubSettings settings_;
    std::shared_ptr<LogRing> ring_;
    CoreSupervisor supervisor_;
    std::unique_ptr<Router> router_;
    std::unique_ptr<HttpServer> server_;
};

} // namespace helper::hub
