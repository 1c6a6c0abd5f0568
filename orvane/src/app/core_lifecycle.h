#pragma once

// The controller's start-up chain and the life of the core: connecting (never faster than 300 ms), initialising,
// restarting (one restart at a time; callers that arrive meanwhile share it), switching the proxy on and off and
// granting TUN through the helper service. User-interface thread only.

#include "enum/enum.h"
#include "models/result.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace InitControllerExt {
// The ordered start-up chain that attach runs; see app_controller.h. Its errors end the chain; a core that cannot
// be connected is reported to the user and does not.
QCoro::Task<void> init();
} // namespace InitControllerExt

// The controller's steps for the core's life, over CoreController's requests (the import in bff_config_import.h).
namespace CoreControllerExt {
inline constexpr std::chrono::milliseconds minimumConnectDuration{300};

// Shutdown (waiting for the connection's end), connect, initialise, apply the current profile (starting the
// proxy when `start` is on or it runs); a failed connect ends it there, the core marked unavailable. Single-flight: a
// caller arriving while a restart runs awaits that restart and does nothing else; only the caller that started it sees
// its error.
QCoro::Task<void> restartCore(bool showUserError = true, bool start = false);
bool isRestarting();
// Restarts the core with `start` unless a core is connected; true when it restarted.
QCoro::Task<bool> tryStartCore();
// Starts the core through the core link and waits for its connection, at least minimumConnectDuration; true when
// it connected. A failure leaves the status disconnected and, with `showUserError`, shows the error overlay with a
// retry; it is not thrown.
QCoro::Task<bool> connectCore(bool showUserError = true);
// Initialises the core, or refreshes the groups when it already is.
QCoro::Task<void> initCore();
// The TUN state a configuration push may use. An error result (empty message) tells the push to give up: the
// helper service has just been installed and a restart of the core pushes again.
QCoro::Task<Result<bool>> requestAdmin(bool asked);

// The helper service's installation (the system facade's authorizeCore); tests give their own.
using AuthorizeCore = std::function<QCoro::Task<AuthorizeCode>()>;
void setAuthorizeCore(AuthorizeCore authorize);
} // namespace CoreControllerExt

namespace SetupControllerExt {
// On: restarts the core when none is connected (which applies the profile and starts the proxy); else, once the
// start-up chain has finished, starts the listener and the tick and applies the profile. During the start-up
// chain (`isInit`): applies the profile with force and starts the tick as soon as the configuration is sent.
// Off: stops the listener and the tick and clears run time and traffic.
QCoro::Task<void> updateStatus(bool isStart, bool isInit = false);
// Whether the current profile must be pushed again; false without a current profile or before the first push.
QCoro::Task<bool> needSetup();
// The proxy no longer runs: the tick stopped, the start time, run time and traffic cleared. The proxy-state
// cells follow, and with them the system proxy.
void clearRunState();
} // namespace SetupControllerExt
