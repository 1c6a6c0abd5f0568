/*
 * Implements NoticeTimers with one single-shot QTimer per start call. Each timer is owned through
 * m_pending and found again by its id. Expiry and cancel both go through cancel, which takes the
 * timer out of the list. An id that has already fired or been cancelled is simply not found.
 */
#include "common/notice_timers.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

struct EventLoopNoticeTimers::Pending
{
    int id;
    QTimer timer;
};

EventLoopNoticeTimers::EventLoopNoticeTimers() = default;
EventLoopNoticeTimers::~EventLoopNoticeTimers() = default;

int EventLoopNoticeTimers::start(std::chrono::milliseconds duration, std::function<void()> expired)
{
    auto pending = std::make_unique<Pending>();
    const int id = m_nextId++;
    pending->id = id;
    pending->timer.setSingleShot(true);
    // The id is captured rather than the Pending pointer, so the slot reaches the timer only
    // through the lookup in cancel.
    QObject::connect(&pending->timer, &QTimer::timeout, [this, id, expired = std::move(expired)] {
        // Removal comes before the callback, so a callback that starts a new timer or cancels its
        // own id sees a list without this entry.
        cancel(id);
        expired();
    });
    pending->timer.start(duration);
    m_pending.push_back(std::move(pending));
    return id;
}

void EventLoopNoticeTimers::cancel(int id)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [id](const auto &p) { return p->id == id; });
    if (found == m_pending.end())
        return;
    (*found)->timer.stop();
    // Called from the timer's own timeout: let the timer finish its emission before it goes.
    (*found)->timer.disconnect();
    std::unique_ptr<Pending> done = std::move(*found);
    m_pending.erase(found);
    // The shared_ptr lives in a zero-delay event-loop callback, so the QTimer is deleted on a
    // later loop pass rather than inside its own emission.
    QTimer::singleShot(0, [done = std::shared_ptr<Pending>(std::move(done))] {});
}
