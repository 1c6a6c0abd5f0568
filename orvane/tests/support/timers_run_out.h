#pragma once

#include <QSignalSpy>
#include <QTimer>

#include <chrono>

// Returns once every timer of the event loop started before the call with at most `duration` to run has fired, for
// a test that shows what such a timer does not do. Qt fires due timers in the order of their ends, and a marker
// started now that ends after all of them (a coarse timer may end up to 5% late) fires after them: a slow machine
// only makes the wait longer, never cuts it short. False when the marker never fired.
inline bool waitUntilTimersRunOut(std::chrono::milliseconds duration)
{
    using namespace std::chrono_literals;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    const std::chrono::milliseconds end = duration + duration / 20 + 1ms;
    marker.start(end);
    return fired.wait(static_cast<int>((end + 60s).count()));
}
