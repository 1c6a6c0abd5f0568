#pragma once

// The texts of the in-app notices a queue shows while this lives, in the order they came on screen. A notice stays
// only a few seconds: a test that first waits for something else (on a busy machine, for long) still finds it here.

#include "widgets/message_queue.h"

#include <QStringList>

class ShownNotices
{
public:
    explicit ShownNotices(MessageQueue &queue)
        : m_connection(QObject::connect(&queue, &MessageQueue::shownChanged,
                                        [this](const std::optional<CommonMessage> &message) {
                                            if (message)
                                                m_texts.append(message->text);
                                        }))
    {
    }
    ~ShownNotices()
    {
        QObject::disconnect(m_connection);
    }
    ShownNotices(const ShownNotices &) = delete;
    ShownNotices &operator=(const ShownNotices &) = delete;

    const QStringList &texts() const
    {
        return m_texts;
    }

private:
    QStringList m_texts;
    QMetaObject::Connection m_connection;
};
