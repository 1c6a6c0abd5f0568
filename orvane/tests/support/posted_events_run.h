#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace posted_events_detail {

// Posts a marker that posts the next one, `left` markers in all; the last ends `loop`.
inline void postMarkers(int left, QPointer<QEventLoop> loop)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [left, loop] {
            if (left > 1)
                postMarkers(left - 1, loop);
            else if (loop)
                loop->quit();
        },
        Qt::QueuedConnection);
}

} // namespace posted_events_detail

// Returns once every event posted to this thread's event loop before the call has been handled (queued calls and
// resumed coroutines included), and so have the events those posted in turn, to a depth of sixteen: for a test that
// shows what such events do not do. Posted events are handled in the order they were posted, so a marker posted now
// comes after them, and the marker it posts after what they posted: a slow machine only makes the wait longer. False
// when the markers never ran.
inline bool waitUntilPostedEventsRun()
{
    using namespace std::chrono_literals;
    QEventLoop loop;
    posted_events_detail::postMarkers(16, &loop);
    QTimer::singleShot(60s, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}
