#include "platform/process_run_state.h"

#include <QFile>

#include <unistd.h>

namespace platform {

ProcessRunState processRunState(qint64 processId)
{
    if (processId <= 0)
        return {};
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return {.phase = stat.exists() ? ProcessRunState::Phase::unknown : ProcessRunState::Phase::ended};
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields start after the last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    if (fields.isEmpty() || fields.first().isEmpty())
        return {};
    ProcessRunState state;
    // Zombie or dead: the process has ended, and only its entry waits to be collected.
    const char letter = fields.first().at(0);
    state.phase = letter == 'Z' || letter == 'X' ? ProcessRunState::Phase::ended : ProcessRunState::Phase::running;
    // Fields 14 and 15 of the line (user and system time of all its threads, in clock ticks) are the 12th and 13th
    // after the name.
    constexpr int userTimeField = 11;
    constexpr int systemTimeField = 12;
    if (fields.size() > systemTimeField) {
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (ticksPerSecond > 0) {
            const qint64 ticks = fields.at(userTimeField).toLongLong() + fields.at(systemTimeField).toLongLong();
            state.processorTimeMs = ticks * 1000 / ticksPerSecond;
        }
    }
    return state;
}

} // namespace platform
