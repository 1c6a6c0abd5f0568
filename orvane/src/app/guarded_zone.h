#pragma once

// The application's last line against errors nobody caught: a throw out of an event handler, a coroutine started
// without being awaited, a failed pass of the update tick. Each is logged at warning level as
// "uncaught zone error: <error> stack: <stack>" and shown to the user through the feedback funnel; the process
// never ends silently because of one.

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

// Logs the error and shows it. Safe to call from any code on the user-interface thread, also before a window.
void reportUncaughtError(std::exception_ptr error, const QString &stack = QString());

// Replaces what reportUncaughtError does after logging (tests record the errors instead of showing them); an
// empty function restores the feedback funnel.
using UncaughtErrorSink = std::function<void(std::exception_ptr)>;
void setUncaughtErrorSink(UncaughtErrorSink sink);

// Starts `task` without awaiting it; its error, if any, goes to reportUncaughtError.
void runGuarded(QCoro::Task<void> task);

// Routes Qt's own warnings and errors into the application log as "platform error: <message> stack: <where>"
// and passes them on to the handler that was installed before, so Qt's own reporting goes on.
void installPlatformErrorHook();
