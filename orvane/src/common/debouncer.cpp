#include "common/debouncer.h"

#include <QTimer>

#include <algorithm>

Debouncer::~Debouncer()
{
    for (auto &[tag, timer] : m_timers) {
        delete timer;
    }
}

void Debouncer::call(FunctionTag tag, std::function<void()> function, std::chrono::milliseconds duration)
{
    cancel(tag);
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, tag, timer, function = std::move(function)] {
        m_timers.erase(tag);
        // The timer is still emitting; it goes once control is back in the event loop.
        timer->deleteLater();
        function();
    });
    m_timers.emplace(tag, timer);
    timer->start(duration);
}

void Debouncer::cancel(FunctionTag tag)
{
    if (auto found = m_timers.find(tag); found != m_timers.end()) {
        delete found->second; // not emitting: an emitting timer has left the map already
        m_timers.erase(found);
    }
}

bool Debouncer::isPending(FunctionTag tag) const
{
    return m_timers.contains(tag);
}

std::optional<std::chrono::milliseconds> Debouncer::remainingTime(FunctionTag tag) const
{
    const auto found = m_timers.find(tag);
    if (found == m_timers.end())
        return std::nullopt;
    return std::max(found->second->remainingTimeAsDuration(), std::chrono::milliseconds::zero());
}

Debouncer &debouncer()
{
    // Never destroyed: its timers must not be torn down after the event loop is gone.
    static Debouncer *instance = new Debouncer;
    return *instance;
}
