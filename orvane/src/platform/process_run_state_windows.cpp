/*
 * Reads another process's phase and processor time on Windows through a query-only handle.
 */
#include "platform/process_run_state.h"

#include <windows.h>

namespace platform {

ProcessRunState processRunState(qint64 processId)
{
    if (processId <= 0)
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId));
    // An invalid parameter means no process has that id, so it has ended. Other failures, such as
    // being denied access, leave the phase unknown.
    if (!process)
        return {.phase = GetLastError() == ERROR_INVALID_PARAMETER ? ProcessRunState::Phase::ended
                                                                   : ProcessRunState::Phase::unknown};
    ProcessRunState state;
    DWORD exitCode = 0;
    // If the exit code cannot be read, the phase stays unknown, while the times may still be read.
    if (GetExitCodeProcess(process, &exitCode))
        // A suspended process reads as still active: the system gives no plain reading of that.
        state.phase = exitCode == STILL_ACTIVE ? ProcessRunState::Phase::running : ProcessRunState::Phase::ended;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        // Both in units of 100 ns.
        const auto hundredNanoseconds = [](const FILETIME &time) {
            return (qint64(time.dwHighDateTime) << 32) | qint64(time.dwLowDateTime);
        };
        // Kernel and user time are added and divided by 10,000 to get milliseconds. For example,
        // 25,000,000 units give 2500 ms.
        state.processorTimeMs = (hundredNanoseconds(kernel) + hundredNanoseconds(user)) / 10000;
    }
    CloseHandle(process);
    return state;
}

} // namespace platform
