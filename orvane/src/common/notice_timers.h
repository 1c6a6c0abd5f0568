#pragma once

// One-shot timers of the event loop behind the message queue and the network detection; tests put a clock of
// their own in.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class NoticeTimers
{
public:
    virtual ~NoticeTimers() = default;
    // Calls `expired` once after `duration`, unless cancelled first. Returns the timer's id.
    virtual int start(std::chrono::milliseconds duration, std::function<void()> expired) = 0;
    virtual void cancel(int id) = 0;
};

// Timers of the event loop.
class EventLoopNoticeTimers : public NoticeTimers
{
public:
    EventLoopNoticeTimers();
    ~EventLoopNoticeTimers() override;
    int start(std::chrono::milliseconds duration, std::function<void()> expired) override;
    void cancel(int id) override;

private:
    struct Pending;
    std::vector<std::unique_ptr<Pending>> m_pending;
    int m_nextId = 1;
};
