#pragma once

// A hand-driven clock for the message queue: timers fire only when the test advances time.

#include "common/notice_timers.h"

#include <algorithm>
#include <map>

class FakeNoticeTimers : public NoticeTimers
{
public:
    struct Clock
    {
        std::chrono::milliseconds now{0};
        struct Timer
        {
            std::chrono::milliseconds due;
            std::function<void()> expired;
        };
        std::map<int, Timer> timers;
        int nextId = 1;

        // Moves time on, firing every timer that falls due, in order of due time.
        void advance(std::chrono::milliseconds by)
        {
            const auto target = now + by;
            while (true) {
                auto next = std::min_element(timers.begin(), timers.end(),
                                             [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
                if (next == timers.end() || next->second.due > target)
                    break;
                now = next->second.due;
                auto expired = std::move(next->second.expired);
                timers.erase(next);
                expired();
            }
            now = target;
        }
    };

    explicit FakeNoticeTimers(Clock &clock) : m_clock(clock) {}
    int start(std::chrono::milliseconds duration, std::function<void()> expired) override
    {
        const int id = m_clock.nextId++;
        m_clock.timers[id] = {m_clock.now + duration, std::move(expired)};
        return id;
    }
    void cancel(int id) override
    {
        m_clock.timers.erase(id);
    }

private:
    Clock &m_clock;
};
