/*
 * Runs the proxy tick. UpdateTick::start runs one pass over the task list and then arms a one-shot
 * TickTimer whose expiry calls start again, so 1 s lies between the end of one pass and the next.
 * m_wanted, m_passRunning and the timer's armed state together keep passes from overlapping. The
 * shared m_alive flag lets a pass that outlives its object return without touching it.
 */
#include "app/update_tick.h"

#include "app/guarded_zone.h"

#include <QTimer>

namespace {

class EventLoopTickTimer final : public TickTimer
{
public:
    EventLoopTickTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may arm the timer again: take it first.
            auto expired = std::exchange(m_expired, {});
            if (expired)
                expired();
        });
    }

    void arm(std::chrono::milliseconds delay, std::function<void()> expired) override
    {
        m_expired = std::move(expired);
        m_timer.start(delay);
    }
    void cancel() override
    {
        m_timer.stop();
        // Clearing the callback also drops whatever it captured.
        m_expired = {};
    }
    bool isArmed() const override
    {
        return m_timer.isActive();
    }

private:
    QTimer m_timer;
    std::function<void()> m_expired;
};

} // namespace

std::unique_ptr<TickTimer> makeEventLoopTickTimer()
{
    return std::make_unique<EventLoopTickTimer>();
}

UpdateTick::UpdateTick(std::unique_ptr<TickTimer> timer, FailureHandler onFailure)
    : m_timer(std::move(timer)), m_onFailure(std::move(onFailure))
{
    // With no handler given, a failed pass goes to the guarded zone's report.
    if (!m_onFailure)
        m_onFailure = [](std::exception_ptr error) { reportUncaughtError(error); };
}

// Marks the object dead for any start still suspended in a pass, which then returns without
// touching freed members.
UpdateTick::~UpdateTick()
{
    *m_alive = false;
    m_timer->cancel();
}

QCoro::Task<void> UpdateTick::start(std::optional<QList<Task>> tasks)
{
    m_wanted = true;
    // An armed timer or a running pass keeps the tick going by itself. m_wanted is already set, so
    // a stop and start during a pass still arm the next timer.
    if (m_timer->isArmed() || m_passRunning)
        co_return;
    if (tasks)
        m_tasks = std::move(*tasks);
    if (m_tasks.isEmpty())
        co_return;
    // The coroutine frame holds its own reference, so the flag outlives the object.
    const std::shared_ptr<bool> alive = m_alive;
    m_passRunning = true;
    std::exception_ptr failure;
    try {
        co_await runPass();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_passRunning = false;
    // A failure arms nothing: the tick stays idle until the next start.
    if (failure) {
        m_onFailure(failure);
        co_return;
    }
    // A stop() during the pass cleared m_wanted, so no timer is armed.
    if (m_wanted) {
        // The timer calls start() without tasks, so the current list is reused.
        m_timer->arm(interval, [this] { runGuarded(start()); });
    }
}

QCoro::Task<void> UpdateTick::runPass()
{
    // A copy: the list stays as it was for the whole pass.
    const QList<Task> tasks = m_tasks;
    for (const Task &task : tasks)
        co_await task();
}

void UpdateTick::stop()
{
    m_wanted = false;
    m_timer->cancel();
}

bool UpdateTick::isArmed() const
{
    return m_timer->isArmed();
}

bool UpdateTick::isPassRunning() const
{
    return m_passRunning;
}
