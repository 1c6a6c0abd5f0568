#pragma once

#include <functional>

// Ends the process at once with the given code and no message: the fate of a loopback server that cannot be
// bound and of geo-data files that cannot be installed. Tests pass their own handler instead.
using FatalExit = std::function<void(int code)>;

void exitProcessAtOnce(int code);
