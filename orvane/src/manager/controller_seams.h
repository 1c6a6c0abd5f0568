#pragma once

// The controller's operations that the window, the tray, the hotkeys, the deep links and network detection call,
// in one place, so that tests can replace them.

#include "enum/enum.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

struct ControllerSeams
{
    // Window close, the title bar's close button, Ctrl+W.
    std::function<QCoro::Task<void>()> handleBackOrExit;
    // The orderly exit (tray item, the operating system's terminate request).
    std::function<QCoro::Task<void>()> handleExit;
    std::function<void()> updateStart;
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateAutoLaunch;
    // Sets the outbound mode of the core-configuration patch (global also makes "GLOBAL" the current group).
    std::function<void(Mode mode)> changeMode;
    // Network detection asks for it after a check through the system proxy.
    std::function<void(std::chrono::milliseconds delay)> updateGroupsDebounce;
    // Imports a subscription profile from the URL (the deep link's confirmed "install-config"): back to the first
    // page, the profiles page shown, the profile downloaded, checked and stored; current when none is.
    std::function<void(const QString &url)> addProfileFormURL;
};

// The process's seams, filled with the plain defaults on first use.
ControllerSeams &controllerSeams();
