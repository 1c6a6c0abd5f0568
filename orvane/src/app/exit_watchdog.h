#pragma once

// The one-shot timer that cuts off an exit that hangs; tests put in one they fire by hand.

#include <QTimer>

#include <chrono>
#include <functional>

class ExitWatchdog
{
public:
    virtual ~ExitWatchdog() = default;
    virtual void start(std::chrono::milliseconds timeout, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class TimerExitWatchdog final : public ExitWatchdog
{
public:
    void start(std::chrono::milliseconds timeout, std::function<void()> fire) override;
    void stop() override;

private:
    QTimer m_timer;
};
