#pragma once

// The controller's operations that the window, the tray, the hotkeys, the deep links and network detection call,
// in one place, so that tests can replace them. Importing a profile from a URL is not built yet: it is logged.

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
    // Sets the outbound mode of the core-configuration patch.
    std::function<void(Mode mode)> changeMode;
    // Network detection asks for it after a check through the system proxy.
    std::function<void(std::chrono::milliseconds delay)> updateGroupsDebounce;
    // Logged (without the URL, whose query may carry a token); nothing imported yet.
    std::function<void(const QString &url)> addProfileFormURL;
};

// The process's seams, filled with the plain defaults on first use.
ControllerSeams &controllerSeams();
