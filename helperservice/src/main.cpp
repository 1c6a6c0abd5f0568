// TamskHelperService: starts the core beside it for the users the service allows (Linux: as that user,
// with only the network capabilities). No arguments are read. Linux: TAMSK_HELPER_SOCKET in the service's
// environment (set by root, who starts it) moves the local socket elsewhere, for tests.
#include "core_digest.h"
#include "hub/caller_check.h"
#include "hub/hub.h"

#ifdef _WIN32
#include "windows/windows_service.h"
namespace platform_service = helper::windows_service;
constexpr const char *executableSuffix = ".exe";
#else
#include "linux/foreground_service.h"
namespace platform_service = helper::linux_service;
constexpr const char *executableSuffix = "";
#endif

#include <cstdlib>
#include <string>
#include <utility>

int main()
{
    const std::filesystem::path directory = platform_service::ownExecutable().parent_path();
    helper::hub::HubSettings settings;
    settings.expectedCoreSha256 = TAMSK_CORE_SHA256;
    settings.corePath = directory / (std::string("TamskCore") + executableSuffix);
    settings.callerCheck = helper::hub::callerFromConnectionOwner(helper::hub::allowedGroupName);
    settings.port = 47890;
#ifndef _WIN32
    const char *socketPath = std::getenv("TAMSK_HELPER_SOCKET");
    settings.localSocketPath = socketPath != nullptr ? socketPath : "/run/tamsk-helper/helper.sock";
#endif
#ifdef _WIN32
    return platform_service::runDispatcher(std::move(settings));
#else
    return platform_service::runForeground(std::move(settings));
#endif
}
