#pragma once

// The one funnel of user operations that can fail: the failure is logged as "<title> ===> <error>, <stack>" at
// warning level; an error whose text is exactly "not initialized" is dropped silently; any other is shown, unless
// the caller asks for nothing to be shown, in the single error overlay (silence) or in a message dialog.

#include "enum/enum.h"
#include "providers/loading_provider.h"
#include "providers/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

struct SafeRunOptions
{
    bool silence = true;
    bool showUserError = true;
    bool rethrowError = false;
    std::optional<QString> title;
    std::optional<QString> errorSource;
    std::function<void()> onStart;
    std::function<void()> onEnd;
};

struct LoadingRunOptions
{
    bool silence = false;
    bool showUserError = true;
    bool rethrowError = false;
    std::optional<QString> title;
};

namespace safe_run_detail {
// What a run of a task of T yields: its value, or none after a failure; a void task yields whether it succeeded.
template <class T>
using Result = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Logs and shows a failure (steps shared by every T).
void handleFailure(const std::exception_ptr &error, const SafeRunOptions &options);
bool isNotInitialized(const std::exception_ptr &error);
} // namespace safe_run_detail

template <class T>
QCoro::Task<safe_run_detail::Result<T>> safeRun(std::function<QCoro::Task<T>()> task, SafeRunOptions options = {})
{
    if (options.onStart)
        options.onStart();
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task();
            if (options.onEnd)
                options.onEnd();
            co_return true;
        } else {
            T value = co_await task();
            if (options.onEnd)
                options.onEnd();
            co_return std::optional<T>(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    safe_run_detail::handleFailure(failure, options);
    if (options.onEnd)
        options.onEnd();
    if (options.rethrowError && !safe_run_detail::isNotInitialized(failure))
        std::rethrow_exception(failure);
    co_return safe_run_detail::Result<T>{};
}

// safeRun with the busy flag of `tag` up from before the task starts until it ends.
template <class T>
QCoro::Task<safe_run_detail::Result<T>> loadingRun(ProviderContainer &container, std::function<QCoro::Task<T>()> task,
                                                   std::optional<LoadingTag> tag, LoadingRunOptions options = {})
{
    SafeRunOptions run{.silence = options.silence,
                       .showUserError = options.showUserError,
                       .rethrowError = options.rethrowError,
                       .title = options.title};
    if (tag) {
        run.onStart = [&container, tag] { container.notifier(loadingProvider(*tag)).start(); };
        run.onEnd = [&container, tag] { container.notifier(loadingProvider(*tag)).stop(); };
    }
    co_return co_await safeRun<T>(std::move(task), std::move(run));
}
