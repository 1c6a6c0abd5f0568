#include "app/exit_watchdog.h"

void TimerExitWatchdog::start(std::chrono::milliseconds timeout, std::function<void()> fire)
{
    m_timer.disconnect();
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
    m_timer.start(timeout);
}

void TimerExitWatchdog::stop()
{
    m_timer.stop();
}
