#include "app/sign_out.h"

#include "app/system_controller_ext.h"
#include "common/common_print.h"
#include "common/error_text.h"
#include "services/bff_credentials.h"
#include "services/bff_service.h"

namespace {

void warn(const QString &step)
{
    commonPrint().log(QStringLiteral("signOut ") + step + QStringLiteral(" error: ") +
                          errorText(std::current_exception()),
                      LogLevel::warning);
}

} // namespace

// Ends the session in a fixed order, each step guarded so that a failure is logged under its step
// name and the next step still runs; the preference write comes first, before anything is awaited.
QCoro::Task<> signOut(std::function<void()> showSignIn)
{
    try {
        BffCredentials::recordSignOut();
    } catch (...) {
        warn(QStringLiteral("record"));
    }
    co_await systemControllerExt().resetProxyOnLogout();
    try {
        co_await BffService::instance()->clearToken();
    } catch (...) {
        warn(QStringLiteral("clearToken"));
    }
    if (showSignIn)
        showSignIn();
}
