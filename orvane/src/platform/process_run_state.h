#pragma once

// Whether a process has ended, and the processor time it has used, read from the system without asking the process
// anything: a core that does not answer may be busy on a loaded machine or hung for good, and only the system can
// tell.

#include <QtGlobal>

#include <optional>

namespace platform {

struct ProcessRunState
{
    enum class Phase
    {
        // Running, ready to run, waiting for something or stopped: alive, whether or not it answers.
        running,
        ended,
        // The system does not say (no such reading on this platform, or no right to it).
        unknown,
    };
    Phase phase = Phase::unknown;
    // Processor time the process has used so far, in milliseconds; none when the system does not say.
    std::optional<qint64> processorTimeMs;
};

ProcessRunState processRunState(qint64 processId);

} // namespace platform
