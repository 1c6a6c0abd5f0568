/*
 * Keeps a first-in, first-out line of waiting notices and at most one shown notice. m_busy holds
 * processQueue back until removeShown runs, whether from the shown notice's timer, a cancel or its
 * action. The shown notice's timer id is kept under its notice id, so the timer can be cancelled
 * when the notice leaves or the queue is destroyed. Each change to the shown notice is emitted
 * through shownChanged.
 */
#include "widgets/message_queue.h"

#include "common/common_print.h"
#include "common/utils.h"

#include <algorithm>

MessageQueue::MessageQueue(std::unique_ptr<NoticeTimers> timers, QObject *parent)
    : QObject(parent), m_timers(std::move(timers))
{
}

MessageQueue::~MessageQueue()
{
    // Timers still pending are cancelled, since their callbacks capture this.
    for (const int id : std::as_const(m_timerIds))
        m_timers->cancel(id);
}

QString MessageQueue::message(const QString &text, std::optional<MessageAction> action,
                              std::chrono::milliseconds duration)
{
    CommonMessage notice{utils().uuidV4(), text, duration, std::move(action)};
    m_waiting.push_back(notice);
    commonPrint().log(QStringLiteral("message: ") + text);
    processQueue();
    // The id comes back even while the notice waits, so a caller can cancel it before it shows.
    return notice.id;
}

void MessageQueue::processQueue()
{
    if (m_busy || m_waiting.empty())
        return;
    m_busy = true;
    const CommonMessage next = m_waiting.front();
    m_waiting.pop_front();
    m_shown.append(next);
    const QString id = next.id;
    // The display time starts only now, when the notice shows, not when it was posted.
    m_timerIds.insert(id, m_timers->start(std::chrono::duration_cast<std::chrono::milliseconds>(next.duration),
                                          [this, id] { removeShown(id); }));
    Q_EMIT shownChanged(shown());
}

void MessageQueue::removeShown(const QString &id)
{
    if (const auto timer = m_timerIds.constFind(id); timer != m_timerIds.constEnd()) {
        m_timers->cancel(*timer);
        m_timerIds.erase(timer);
    }
    m_shown.removeIf([&id](const CommonMessage &m) { return m.id == id; });
    // Cleared before processQueue so the next waiting notice can show at once.
    m_busy = false;
    Q_EMIT shownChanged(shown());
    processQueue();
}

void MessageQueue::cancel(const QString &id)
{
    std::erase_if(m_waiting, [&id](const CommonMessage &m) { return m.id == id; });
    // Only the shown notice has a timer entry: a waiting notice is just erased, and an unknown id
    // changes nothing.
    if (m_timerIds.contains(id))
        removeShown(id);
}

void MessageQueue::runAction(const QString &id)
{
    // Read before cancel clears it. The action runs only when the id is the notice on screen; a
    // waiting notice is dropped without running its action.
    const std::optional<CommonMessage> notice = shown();
    cancel(id);
    if (notice && notice->id == id && notice->actionState && notice->actionState->action)
        notice->actionState->action();
}

std::optional<CommonMessage> MessageQueue::shown() const
{
    if (m_shown.isEmpty())
        return std::nullopt;
    return m_shown.last();
}
