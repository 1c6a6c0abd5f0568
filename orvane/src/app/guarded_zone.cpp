/*
 * Sends uncaught errors down one reporting path: each is logged, then handed to an installed sink
 * or, with none, to the global error notifier. runGuarded wraps a task in a coroutine that catches
 * anything it throws. The message hook logs Qt's warnings and errors, then chains to the handler
 * it replaced.
 */
#include "app/guarded_zone.h"

#include "app/global_state.h"
#include "common/common_print.h"
#include "common/error_text.h"

#include <QMessageLogContext>

#include <cstdio>

namespace {

UncaughtErrorSink &sink()
{
    // A function-local static, so it exists on first use, even before a sink is installed; it
    // stays empty until setUncaughtErrorSink.
    static UncaughtErrorSink installed;
    return installed;
}

// The handler that installPlatformErrorHook replaced; when it is null, the hook prints the
// formatted message to stderr instead.
QtMessageHandler previousHandler = nullptr;

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // An exception of any type ends here and does not leave the detached coroutine.
        reportUncaughtError(std::current_exception());
    }
}

void platformErrorHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug and info messages skip the log and go only to the chained handler.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        // A location is added only when the context carries a source file.
        const QString where = context.file ? QStringLiteral("%1:%2 %3")
                                                 .arg(QString::fromUtf8(context.file))
                                                 .arg(context.line)
                                                 .arg(QString::fromUtf8(context.function))
                                           : QString();
        commonPrint().log(QStringLiteral("platform error: %1 stack: %2").arg(message, where), LogLevel::warning);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void reportUncaughtError(std::exception_ptr error, const QString &stack)
{
    commonPrint().log(QStringLiteral("uncaught zone error: %1 stack: %2").arg(errorText(error), stack),
                      LogLevel::warning);
    // An installed sink takes the notifier's place; the log line above is written either way.
    if (sink()) {
        sink()(error);
        return;
    }
    globalState().showErrorNotifier(error);
}

void setUncaughtErrorSink(UncaughtErrorSink replacement)
{
    sink() = std::move(replacement);
}

void runGuarded(QCoro::Task<void> task)
{
    guarded(std::move(task));
}

void installPlatformErrorHook()
{
    previousHandler = qInstallMessageHandler(&platformErrorHook);
}
