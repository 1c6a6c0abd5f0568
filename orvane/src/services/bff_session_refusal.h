#pragma once

// Where an account-side caller hands an answer that no longer accepts the session (401 or 403). The sign-in side,
// which can sign out and show a fresh gate, installs the handler; callers below it need not know it.

#include <QCoroTask>

#include <functional>

void setBffSessionRefusalHandler(std::function<QCoro::Task<>()> handler);
bool hasBffSessionRefusalHandler();
// Runs the installed handler; without one it does nothing.
QCoro::Task<> handBffSessionRefusal();
