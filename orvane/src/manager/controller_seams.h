#pragma once

// The controller's operations that the window, the tray, the hotkeys, the deep links and network detection call,
// in one place. The system operations (start and stop, TUN, the system-proxy switch, visibility, back and exit),
// the debounced group refresh and the profile import from a URL belong to other parts of the controller; until
// those are installed here, each entry does the plain thing its comment names.

#include "enum/enum.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

struct ControllerSeams
{
    // Window close, the title bar's close button, Ctrl+W. Until installed: the application exits.
    std::function<QCoro::Task<void>()> handleBackOrExit;
    // The orderly exit (tray item, the operating system's terminate request). Until installed: the event loop
    // ends, after which main saves the settings and stops the core.
    std::function<QCoro::Task<void>()> handleExit;
    // Until installed, the three below are logged and do nothing.
    std::function<void()> updateStart;
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    // Until installed: the start-at-login setting is flipped (the window manager writes the entry).
    std::function<void()> updateAutoLaunch;
    // Until installed: the outbound mode of the core-configuration patch is set.
    std::function<void(Mode mode)> changeMode;
    // Until installed: nothing (network detection asks for it after a check through the system proxy).
    std::function<void(std::chrono::milliseconds delay)> updateGroupsDebounce;
    // Until installed: logged (without the URL, whose query may carry a token) and nothing imported.
    std::function<void(const QString &url)> addProfileFormURL;
};

// The process's seams, filled with the plain defaults on first use.
ControllerSeams &controllerSeams();
