#include "app/safe_run.h"

#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/common_print.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "services/user_facing_error.h"

namespace safe_run_detail {

bool isNotInitialized(const std::exception_ptr &error)
{
    return errorText(error) == QStringLiteral("not initialized");
}

void handleFailure(const std::exception_ptr &error, const SafeRunOptions &options)
{
    // The language keeps no stack of a thrown error; the line keeps its shape with an empty one.
    commonPrint().log(QStringLiteral("%1 ===> %2, %3")
                          .arg(options.title.value_or(QStringLiteral("null")), errorText(error), QString()),
                      LogLevel::warning);
    if (isNotInitialized(error) || !options.showUserError)
        return;
    if (options.silence) {
        globalState().showErrorNotifier(error, {}, options.errorSource.value_or(options.title.value_or(QString())));
        return;
    }
    // The dialog stays open after the run has ended; nothing waits for it.
    runGuarded([](QString message, std::optional<QString> title) -> QCoro::Task<void> {
        co_await globalState().showMessage(message, title.value_or(appLocalizations().tip()));
    }(userFacingErrorMessage(error), options.title));
}

} // namespace safe_run_detail
