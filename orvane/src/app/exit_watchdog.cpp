#include "app/exit_watchdog.h"

#include <thread>

ThreadExitWatchdog::~ThreadExitWatchdog()
{
    stop();
}

void ThreadExitWatchdog::start(std::chrono::milliseconds timeout, std::function<void()> fire)
{
    stop();
    m_shared = std::make_shared<Shared>();
    // Detached: it must not hold up the end of a process whose exit finished in time.
    std::thread([shared = m_shared, timeout, fire = std::move(fire)] {
        std::unique_lock lock(shared->mutex);
        if (!shared->changed.wait_for(lock, timeout, [&shared] { return shared->stopped; }))
            fire();
    }).detach();
}

void ThreadExitWatchdog::stop()
{
    if (!m_shared)
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    m_shared->changed.notify_all();
    m_shared.reset();
}
