/*
 * A deque guarded by a mutex, with one condition variable: push and finish change it under the
 * lock and wake the waiting thread, which takes one job at a time.
 */
#include "database/job_queue.h"

void JobQueue::push(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_one();
}

void JobQueue::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_one();
}

void JobQueue::runUntilFinished()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_finished || !m_jobs.empty(); });
            // Only an empty queue that is also finished ends the loop, so the jobs left run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The job runs outside the lock, so a push never waits for a running job.
        job();
    }
}
