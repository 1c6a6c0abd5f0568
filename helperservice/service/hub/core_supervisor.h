#pragma once

#include "caller_check.h"
#include "core_process.h"
#include "log_ring.h"
#include "start_params.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace helper::hub {

struct CoreSupervisorSettings
{
    std::string expectedSha256;               // 64 lowercase hexadecimal digits
    std::filesystem::path corePath;           // the core executable beside the service: the only file started
    std::chrono::milliseconds stopWait{5000}; // how long a stop waits for the core to end
};

enum class StartOutcome
{
    started,
    pathRefused,
    anotherUsersCore,
    digestMismatch,
    creationFailed
};

struct StartResult
{
    StartOutcome outcome;
    std::string text; // the reply body: empty when started
};

// The service's one core child: started after the digest check, stopped on request or by the next start.
// It belongs to the user who started it: only that user may stop it or read its lines, and only that user
// or the superuser may replace it while it runs.
class CoreSupervisor
{
public:
    CoreSupervisor(CoreSupervisorSettings settings, std::shared_ptr<LogRing> ring);

    // Starts the core for the caller with the request's argument and link secret.
    StartResult start(const StartParams &params, const Caller &caller);
    // Terminates and forgets the stored core, if any, waiting a bounded time for it to end.
    void stop();
    // Whether `user` may stop the core and read the log ring: the user of the last start, or anyone
    // before the first.
    bool belongsTo(const std::string &user);

    std::string mismatchText(const std::string &digest) const;

private:
    bool namesTheCore(const std::string &requestedPath) const;
    void stopLocked();

    const CoreSupervisorSettings settings_;
    const std::shared_ptr<LogRing> ring_;
    std::mutex childMutex_;
    std::optional<CoreProcess> child_;
    std::optional<std::string> owner_; // the user of the last start
};

} // namespace helper::hub
