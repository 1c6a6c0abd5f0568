#pragma once

// The start-up benchmark's report of a window's first frame (bench/startup), one line on standard error:
//
//     first-frame <top level: ms> <CPU ms> <painted: ms> <CPU ms> <page>
//
// the steady clock and the main thread's CPU time when the top-level widget's first paint event came (its children
// are painted after it) and when the whole frame had been painted and flushed, then the name of the page shown.
// Header only: the benchmark's bare windows use it without linking the application's libraries.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace first_frame_report {

struct Moment
{
    double steadyMs = 0;
    // -1 where the system gives no thread CPU clock.
    double mainThreadCpuMs = -1;

    // On the main thread.
    static Moment now()
    {
        Moment moment;
        moment.steadyMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
#ifdef CLOCK_THREAD_CPUTIME_ID
        timespec cpu{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            moment.mainThreadCpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
#endif
        return moment;
    }
};

// From the top-level widget's first paint event. The line is written on the event loop's next turn, once the
// painting of the children and the flush that this paint event starts are done.
inline void reportWhenPainted(QObject *window, const QByteArray &page)
{
    const Moment topLevel = Moment::now();
    QMetaObject::invokeMethod(
        window,
        [topLevel, page] {
            const Moment painted = Moment::now();
            std::fprintf(stderr, "first-frame %.3f %.3f %.3f %.3f %s\n", topLevel.steadyMs, topLevel.mainThreadCpuMs,
                         painted.steadyMs, painted.mainThreadCpuMs, page.constData());
            std::fflush(stderr);
        },
        Qt::QueuedConnection);
}

} // namespace first_frame_report
