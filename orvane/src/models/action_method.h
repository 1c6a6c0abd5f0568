#pragma once

// The request methods of the core link; the wire text of each is its name. Replies and events may name any of
// them, whether or not the application sends it. `ping` is no operation: the core's reader answers it at once, as
// a sign of life.

#include "enum/enum_table.h"

ORVANE_ENUM(ActionMethod, message, initKelvo, getIsInit, forceGc, shutdown, validateConfig, updateConfig, getConfig,
            getProxies, changeProxy, getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay, getConnections,
            closeConnections, resetConnections, closeConnection, getExternalProviders, getExternalProvider,
            updateGeoData, updateExternalProvider, sideLoadExternalProvider, startLog, stopLog, startListener,
            stopListener, getCountryCode, getMemory, crash, setupConfig, deleteFile, setState, startTun, stopTun,
            getRunTime, updateDns, getAndroidVpnOptions, getCurrentProfileName, ping)
