/*
 * Guards the service's single core child. A start must name the core executable, and the opened
 * file must hash to the configured digest. Only then does the start take the lock, stop any stored
 * core and launch a new one whose output lines go to the shared log ring. The mutex serialises
 * start, stop and belongsTo around child_ and owner_, and stopLocked expects it held. owner_
 * becomes the user of any start that passes the checks, even when creation then fails, and a
 * change of owner clears the ring.
 */
#include "core_supervisor.h"

#include "file_identity.h"

#include <utility>

namespace helper::hub {

CoreSupervisor::CoreSupervisor(CoreSupervisorSettings settings, std::shared_ptr<LogRing> ring)
    : settings_(std::move(settings)), ring_(std::move(ring))
{
}

std::string CoreSupervisor::mismatchText(const std::string &digest) const
{
    return "The SHA256 hash of the program requesting execution is: " + digest +
           ". The helper program only allows execution of applications with the SHA256 hash: " +
           settings_.expectedSha256 + ".";
}

bool CoreSupervisor::namesTheCore(const std::string &requestedPath) const
{
    // Empty paths, paths containing NUL and relative paths are refused before any file is touched.
    if (requestedPath.empty() || requestedPath.find('\0') != std::string::npos)
        return false;
    const std::filesystem::path requested = pathFromUtf8(requestedPath);
    if (!requested.is_absolute())
        return false;
    if (isSameFile(requested, settings_.corePath))
        return true;
    // The core's own path while its file is missing: that start fails on the digest, as it should.
    std::error_code requestedError;
    std::error_code coreError;
    const auto canonicalRequested = std::filesystem::weakly_canonical(requested, requestedError);
    const auto canonicalCore = std::filesystem::weakly_canonical(settings_.corePath, coreError);
    return !requestedError && !coreError && canonicalRequested == canonicalCore;
}

StartResult CoreSupervisor::start(const StartParams &params, const Caller &caller)
{
    const std::string &user = caller.user;
    if (!namesTheCore(params.path))
        return {StartOutcome::pathRefused, "The helper program only starts the core executable that lies beside it: " +
                                               pathToUtf8(settings_.corePath) + "."};

    // The core beside the service is opened once: that handle is hashed and started.
    std::optional<ExecutableFile> file = ExecutableFile::open(settings_.corePath);
    // A failed open or read yields an empty digest, which fails the length check and is answered
    // as a mismatch.
    const std::string digest = file ? file->sha256Hex() : std::string();
    if (digest.size() != 64 || digest != settings_.expectedSha256)
        return {StartOutcome::digestMismatch, mismatchText(digest)};

    const std::lock_guard lock(childMutex_);
    // One member may not end another member's running core by starting one of its own.
    if (child_ && child_->isRunning() && owner_ != user && !caller.superuser)
        return {StartOutcome::anotherUsersCore, "The core of another user is running; only that user may replace it."};
    // Any stored core is killed here, whether it has ended, belongs to this user or, for a
    // superuser caller, to another.
    stopLocked();
    // The lines of another user's core are not for this one.
    if (owner_ != user)
        ring_->clear();
    owner_ = user;
    // The sink holds its own shared pointer to the ring, since the detached reader threads may
    // outlive this call.
    const std::shared_ptr<LogRing> lines = ring_;
    auto started = CoreProcess::start(*file, CoreCommand{params.arg, params.secret.value_or(""), user},
                                      [lines](std::string_view line) { lines->push(line); });
    if (auto *error = std::get_if<std::string>(&started)) {
        // The failure also goes into the ring, where the new owner can read it.
        ring_->push(*error);
        return {StartOutcome::creationFailed, *error};
    }
    child_ = std::move(std::get<CoreProcess>(started));
    return {StartOutcome::started, {}};
}

void CoreSupervisor::stop()
{
    const std::lock_guard lock(childMutex_);
    stopLocked();
}

bool CoreSupervisor::belongsTo(const std::string &user)
{
    const std::lock_guard lock(childMutex_);
    // owner_ is empty before the first start, so every user passes.
    return !owner_ || *owner_ == user;
}

void CoreSupervisor::stopLocked()
{
    // The slot is emptied first; the kill and bounded wait follow, and the record's destructor
    // then closes its handles.
    std::optional<CoreProcess> stored = std::exchange(child_, std::nullopt);
    if (stored)
        stored->terminateAndWait(settings_.stopWait);
}

} // namespace helper::hub
