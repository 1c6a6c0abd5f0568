#pragma once

#include <cstdint>

namespace tamsk::sys {

// The core's resident memory in bytes; 0 when the system does not tell.
std::uint64_t residentBytes();

// Hands the blocks this thread's allocator cache holds back to the shared heap (before releaseFreeMemory on another
// thread); nothing where the allocator keeps no such cache worth emptying.
void releaseThreadCache();

// Hands freed heap memory back to the system where the allocator can.
void releaseFreeMemory();

// Called once at start: large blocks (a download, a whole configuration) get mappings of their own, which go back
// to the system when they are freed.
void returnLargeBlocksWhenFreed();

} // namespace tamsk::sys
