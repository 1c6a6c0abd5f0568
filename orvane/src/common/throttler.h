#pragma once

#include "enum/enum.h"

#include <chrono>
#include <functional>
#include <unordered_map>

class QTimer;

// Lets one call per tag through per window of `duration`; calls while the window is open are ignored. The
// function runs at the start of the window (fire) or at its end. Lives on the event-loop thread.
class Throttler
{
public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    Throttler() = default;
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;
    ~Throttler();

    // True when the call was throttled (the tag's window was open and nothing happened).
    bool call(FunctionTag tag, std::function<void()> function, std::chrono::milliseconds duration = defaultDuration,
              bool fire = false);
    // Closes the tag's window; a function waiting for its end never runs.
    void cancel(FunctionTag tag);
    bool isThrottling(FunctionTag tag) const;

private:
    std::unordered_map<FunctionTag, QTimer *> m_timers;
};

Throttler &throttler();
