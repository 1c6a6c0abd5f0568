#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The database thread's jobs, in the order they were pushed. The thread runs them with `runUntilFinished`, which
// blocks between jobs and returns once `finish` was called and every job pushed before it has run. It needs no
// event loop on the database thread, so a finish pushed before the thread has even started is never lost.
class JobQueue
{
public:
    void push(std::function<void()> job);
    // Ends `runUntilFinished` after the jobs already pushed; later pushes are dropped.
    void finish();
    void runUntilFinished();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_finished = false;
};
