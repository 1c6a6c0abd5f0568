#pragma once

// The one-shot timer that cuts off an exit that hangs; tests put in one they fire by hand.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The exit code of a process whose exit was cut off by its bound (the exit watchdog, the terminate request's last
// resort) rather than finished in order: whoever waits on the process can tell a hung exit from a clean one.
inline constexpr int exitCutOffCode = 124;

class ExitWatchdog
{
public:
    virtual ~ExitWatchdog() = default;
    virtual void start(std::chrono::milliseconds timeout, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

// Waits on a thread of its own, so that it fires also while the window's thread is held (a call that never
// returns): `fire` runs on that thread and may only print and end the process.
class ThreadExitWatchdog final : public ExitWatchdog
{
public:
    ~ThreadExitWatchdog() override;
    void start(std::chrono::milliseconds timeout, std::function<void()> fire) override;
    void stop() override;

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
    };
    std::shared_ptr<Shared> m_shared;
};
