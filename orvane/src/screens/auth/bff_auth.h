#pragma once

// The end of a sign-in that the backend no longer accepts. The screens' backend calls (callBackendFor,
// backend_call.h) hand an unauthorized answer to handleBffUnauthorizedSession, which first asks the backend again
// and only on a second refusal signs out everywhere: the operating system's proxy given back (through the system-proxy
// journal, so the user's own setting returns), the token deleted, the navigation replaced by a fresh sign-in gate,
// and a notice. User-interface thread only.

#include "services/bff_me_response.h"
#include "services/user_facing_error.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class BffService;
class Navigator;
class QWidget;

namespace BffAuth {
inline constexpr std::chrono::milliseconds confirmationDelay{1500};
inline constexpr std::chrono::seconds confirmationTimeout{5};
} // namespace BffAuth

// Single-flight: a call while a run is under way returns at once. A run whose confirmation is not a 401 or 403
// changes nothing and shows nothing. A failing step ends the run and goes on to the caller.
QCoro::Task<> handleBffUnauthorizedSession(QString message = UserFacingTexts::sessionExpired);
// After 1.5 s, whether a fresh account request is refused with 401 or 403; every other outcome (success, time-out
// after 5 s, network failure, another status) gives false.
QCoro::Task<bool> confirmBffUnauthorizedSession();

// fetchMe on `service` bounded by `timeout`; BffTimeoutError when it runs out.
QCoro::Task<BffMeResponse> fetchMeWithin(std::shared_ptr<BffService> service, std::chrono::milliseconds timeout);

// The navigator whose pages a confirmed expiry replaces by a fresh sign-in gate (the root's), and how to make that
// gate (the gate sits above every screen that can meet an expiry); none: no page changes.
void setSignInNavigator(Navigator *navigator, std::function<QWidget *()> newGate = {});
// Replaces every page of that navigator by a fresh sign-in gate (after a sign-out).
void showFreshSignInGate();
Navigator *signInNavigator();
