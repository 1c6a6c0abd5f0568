#include "foreground_service.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace helper::linux_service {

std::filesystem::path ownExecutable()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

namespace {

// Connections from any local user cost descriptors: the soft limit goes up to what the hard limit allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int runForeground(hub::HubSettings settings)
{
    raiseDescriptorLimit();
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string listenAddress = settings.address + ":" + std::to_string(static_cast<unsigned>(settings.port));
    if (!settings.localSocketPath.empty())
        listenAddress += " and " + settings.localSocketPath.string();
    hub::Hub hub(std::move(settings));
    // A port that is taken or a socket folder that is refused stays so on a restart: the cause is told and the
    // program ends with status 1, which systemd records, rather than with a crash and its core dump.
    if (const std::string error = hub.listen(); !error.empty()) {
        std::fprintf(stderr, "error binding to %s: %s\n", listenAddress.c_str(), error.c_str());
        std::fflush(stderr);
        return 1;
    }
    hub.start();

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    std::_Exit(0);
}

} // namespace helper::linux_service
