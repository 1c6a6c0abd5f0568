#pragma once

#include <array>
#include <string_view>

namespace tamsk::link {

// Every method name the link knows, requests and events alike.
inline constexpr std::array<std::string_view, 40> linkMethods{
    "message",
    "initKelvo",
    "getIsInit",
    "forceGc",
    "shutdown",
    "validateConfig",
    "updateConfig",
    "getConfig",
    "getProxies",
    "changeProxy",
    "getTraffic",
    "getTotalTraffic",
    "resetTraffic",
    "asyncTestDelay",
    "getConnections",
    "closeConnections",
    "resetConnections",
    "closeConnection",
    "getExternalProviders",
    "getExternalProvider",
    "updateGeoData",
    "updateExternalProvider",
    "sideLoadExternalProvider",
    "startLog",
    "stopLog",
    "startListener",
    "stopListener",
    "getCountryCode",
    "getMemory",
    "crash",
    "setupConfig",
    "deleteFile",
    "setState",
    "startTun",
    "stopTun",
    "getRunTime",
    "updateDns",
    "getAndroidVpnOptions",
    "getCurrentProfileName",
    // Answered by the link's reader itself, also while a request is being handled: the core is alive.
    "ping",
};

// The method named on event lines.
inline constexpr std::string_view eventMethod = "message";

inline bool isLinkMethod(std::string_view name)
{
    for (auto method : linkMethods)
        if (method == name)
            return true;
    return false;
}

} // namespace tamsk::link
