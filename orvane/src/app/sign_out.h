#pragma once

// The end of a session on this computer, the one sequence behind every sign-out (the logout chip, a confirmed
// session expiry, the sign-in gate's own account check): the sign-out recorded in the preferences at once, so that
// no later run trusts a stored token whatever the protected store does (slow, refusing, answering only after the
// application ended); the operating system's proxy given back (the core keeps running); the token and its expiry
// removed; then the sign-in screen. User-interface thread only.

#include <QCoroTask>

#include <functional>

// `showSignIn` brings the sign-in screen back (a fresh sign-in gate, or the gate's own sign-in page). It runs
// whatever became of the earlier steps: a preference that cannot be written is logged, and the session ends in
// this run all the same. Never fails.
QCoro::Task<> signOut(std::function<void()> showSignIn);
