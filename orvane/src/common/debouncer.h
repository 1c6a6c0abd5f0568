#pragma once

#include "enum/enum.h"

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>

class QTimer;

// Runs only the last call of a burst per tag, `duration` after that call. The tag's entry is removed before the
// function runs, so the function may debounce itself again. Lives on the event-loop thread.
class Debouncer
{
public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    Debouncer() = default;
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;
    ~Debouncer();

    // Arguments are bound into `function` by the caller (a lambda capturing them).
    void call(FunctionTag tag, std::function<void()> function, std::chrono::milliseconds duration = defaultDuration);
    // The pending call of the tag, if any, never runs.
    void cancel(FunctionTag tag);
    bool isPending(FunctionTag tag) const;
    // How long until the pending call of the tag runs; none when there is none.
    std::optional<std::chrono::milliseconds> remainingTime(FunctionTag tag) const;

private:
    std::unordered_map<FunctionTag, QTimer *> m_timers;
};

Debouncer &debouncer();
