#pragma once

// The in-app notices: one shown at a time, each for its own display time counted from when it shows; notices
// posted meanwhile wait first in, first out. The status manager draws what this holds.

#include "common/notice_timers.h"
#include "models/common_message.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class MessageQueue : public QObject
{
    Q_OBJECT
public:
    explicit MessageQueue(std::unique_ptr<NoticeTimers> timers = std::make_unique<EventLoopNoticeTimers>(),
                          QObject *parent = nullptr);
    ~MessageQueue() override;

    // Queues a notice with a fresh id, logs "message: <text>" and shows it when nothing else is shown.
    QString message(const QString &text, std::optional<MessageAction> action = std::nullopt,
                    std::chrono::milliseconds duration = std::chrono::seconds(3));
    // The user dismissed the notice (swipe): drop it from the queue, or take it off the screen.
    void cancel(const QString &id);
    // The action button: the notice goes first, then its action runs.
    void runAction(const QString &id);

    std::optional<CommonMessage> shown() const;
    int waiting() const
    {
        return int(m_waiting.size());
    }

Q_SIGNALS:
    // The notice on screen changed (none: the screen is empty).
    void shownChanged(const std::optional<CommonMessage> &message);

private:
    void processQueue();
    void removeShown(const QString &id);

    std::unique_ptr<NoticeTimers> m_timers;
    QList<CommonMessage> m_shown;
    std::deque<CommonMessage> m_waiting;
    QHash<QString, int> m_timerIds;
    bool m_busy = false;
};
