/*
 * The module-level flag and sign-in navigator below are shared by every caller; a confirmed
 * sign-out hands showFreshSignInGate to signOut as its follow-up.
 */
#include "screens/auth/bff_auth.h"

#include "app/global_state.h"
#include "app/sign_out.h"
#include "common/with_timeout.h"
#include "services/bff_errors.h"
#include "services/bff_service.h"
#include "services/bff_status.h"
#include "widgets/navigator.h"

#include <QCoroTimer>
#include <QPointer>

namespace {

bool handlingUnauthorized = false;
// A QPointer, so a destroyed navigator reads as null and showFreshSignInGate does nothing.
QPointer<Navigator> navigatorOfSignIn;
std::function<QWidget *()> newSignInGate;

QCoro::Task<> signOutEverywhere(QString message)
{
    std::function<void()> freshGate = showFreshSignInGate;
    co_await signOut(std::move(freshGate));
    globalState().showNotifier(message);
}

} // namespace

void showFreshSignInGate()
{
    if (navigatorOfSignIn && navigatorOfSignIn->currentPage() && newSignInGate)
        navigatorOfSignIn->replaceAll(newSignInGate());
}

QCoro::Task<BffMeResponse> fetchMeWithin(std::shared_ptr<BffService> service, std::chrono::milliseconds timeout)
{
    // The time-out gives none; an error of the request itself passes on.
    auto fetch = [](std::shared_ptr<BffService> client) -> QCoro::Task<std::optional<BffMeResponse>> {
        co_return co_await client->fetchMe();
    };
    // Wrapping the answer in an optional lets withTimeout report a time-out as an empty value,
    // distinct from any answer.
    std::optional<BffMeResponse> me = co_await withTimeout(
        fetch(std::move(service)), TimeoutOptions<std::optional<BffMeResponse>>{.timeout = timeout});
    if (!me)
        throw BffTimeoutError(QStringLiteral("fetchMe"));
    co_return *me;
}

QCoro::Task<bool> confirmBffUnauthorizedSession()
{
    co_await QCoro::sleepFor(BffAuth::confirmationDelay);
    try {
        co_await fetchMeWithin(BffService::instance(), BffAuth::confirmationTimeout);
        co_return false;
    } catch (...) {
        co_return isBffUnauthorizedError(std::current_exception());
    }
}

QCoro::Task<> handleBffUnauthorizedSession(QString message)
{
    if (handlingUnauthorized)
        co_return;
    handlingUnauthorized = true;
    // The failure is held instead of propagating, so the flag below is cleared first; otherwise
    // one failing run would block every later one.
    std::exception_ptr failure;
    try {
        const bool confirmed = co_await confirmBffUnauthorizedSession();
        if (confirmed)
            co_await signOutEverywhere(message);
    } catch (...) {
        failure = std::current_exception();
    }
    handlingUnauthorized = false;
    if (failure)
        std::rethrow_exception(failure);
}

void setSignInNavigator(Navigator *navigator, std::function<QWidget *()> newGate)
{
    navigatorOfSignIn = navigator;
    newSignInGate = std::move(newGate);
}

Navigator *signInNavigator()
{
    return navigatorOfSignIn;
}
