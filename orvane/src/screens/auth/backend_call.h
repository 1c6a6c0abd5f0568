#pragma once

// How a screen calls the backend. callBackendFor awaits one call (a task already started) on behalf of an object,
// usually the screen's widget, and hands over its outcome, or none once that object is gone: the caller then
// touches nothing of it. A 401 or 403 goes to the session-expiry check (handleBffUnauthorizedSession) before the
// screen hears of it, since a confirmed expiry signs out and replaces the pages; every other failure comes with its
// user-facing text. What to show is the screen's.
//
// The sign-in forms and the gate's own account check do not use it: there a 401 is no expired session.

#include "screens/auth/bff_auth.h"
#include "services/bff_status.h"
#include "services/user_facing_error.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

template <typename T>
struct BackendOutcome
{
    // A call without an answer answers std::monostate.
    using Answer = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    // The answer; none after a failure.
    std::optional<Answer> answer;
    // The failure; none after an answer.
    std::exception_ptr error;
    // The failure was a 401 or 403, and the session-expiry check has run (the session is kept, or the caller is
    // about to go with the replaced pages).
    bool sessionRefused = false;

    // The failure's text for the user.
    QString errorText() const
    {
        return userFacingErrorMessage(error);
    }
};

template <typename T>
QCoro::Task<std::optional<BackendOutcome<T>>> callBackendFor(QObject *owner, QCoro::Task<T> call)
{
    const QPointer<QObject> alive(owner);
    BackendOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            outcome.answer.emplace();
        } else {
            outcome.answer = co_await std::move(call);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (outcome.error && isBffUnauthorizedError(outcome.error)) {
        outcome.sessionRefused = true;
        co_await handleBffUnauthorizedSession();
        if (!alive)
            co_return std::nullopt;
    }
    co_return outcome;
}
