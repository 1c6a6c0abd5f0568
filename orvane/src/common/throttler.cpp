#include "common/throttler.h"

#include <QTimer>

Throttler::~Throttler()
{
    for (auto &[tag, timer] : m_timers) {
        delete timer;
    }
}

bool Throttler::call(FunctionTag tag, std::function<void()> function, std::chrono::milliseconds duration, bool fire)
{
    if (m_timers.contains(tag)) {
        return true;
    }
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    std::function<void()> atEnd = fire ? std::function<void()>() : std::move(function);
    QObject::connect(timer, &QTimer::timeout, timer, [this, tag, timer, atEnd = std::move(atEnd)] {
        if (atEnd) {
            atEnd();
        }
        // The function may have cancelled the tag already, or opened a new window for it.
        if (auto found = m_timers.find(tag); found != m_timers.end() && found->second == timer) {
            m_timers.erase(found);
        }
        timer->deleteLater();
    });
    m_timers.emplace(tag, timer);
    timer->start(duration);
    if (fire) {
        function();
    }
    return false;
}

void Throttler::cancel(FunctionTag tag)
{
    if (auto found = m_timers.find(tag); found != m_timers.end()) {
        QTimer *timer = found->second;
        m_timers.erase(found);
        timer->stop();
        timer->deleteLater(); // it may be the timer whose end-of-window function is running
    }
}

bool Throttler::isThrottling(FunctionTag tag) const
{
    return m_timers.contains(tag);
}

Throttler &throttler()
{
    // Never destroyed: its timers must not be torn down after the event loop is gone.
    static Throttler *instance = new Throttler;
    return *instance;
}
