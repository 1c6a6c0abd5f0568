/*
 * Reads this process's resident memory on Windows.
 */
#include "platform/process_memory.h"

#include <windows.h>

#include <psapi.h>

namespace platform {

qint64 residentMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    // The working set is the memory now held in physical memory.
    return qint64(counters.WorkingSetSize);
}

} // namespace platform
