#include "system/process_memory.h"

#include <fstream>

#include <malloc.h>
#include <unistd.h>

#ifdef __GLIBC__
// jemalloc's control interface: present when the program links jemalloc (tamskcore_use_allocator), else null.
extern "C" int mallctl(const char *name, void *oldValue, std::size_t *oldLength, void *newValue, std::size_t newLength)
    __attribute__((weak));
#endif

namespace tamsk::sys {

std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return residentPages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
}

void releaseThreadCache()
{
#ifdef __GLIBC__
    if (mallctl)
        mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
#endif
}

void releaseFreeMemory()
{
#ifdef __GLIBC__
    if (mallctl) {
        releaseThreadCache();
        // "4096" is jemalloc's index for all arenas.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
    ::malloc_trim(0);
#endif
}

void returnLargeBlocksWhenFreed()
{
#ifdef __GLIBC__
    // Left to itself glibc raises this bound after each large free (up to 32 MiB); blocks below it then come from
    // a thread's arena, whose top malloc_trim never shrinks: a failed 30 MiB download stayed resident for good.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

} // namespace tamsk::sys
