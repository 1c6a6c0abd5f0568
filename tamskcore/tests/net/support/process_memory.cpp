/*
 * Measures this process's resident memory and asks glibc's allocator to return freed memory, so
 * leak checks can compare two readings.
 */
#include "support/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace tamsk::net::fixtures {

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    // The second statm field counts resident pages; an unreadable file gives 0.
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void trimAllocator()
{
    ::malloc_trim(0);
}

} // namespace tamsk::net::fixtures
