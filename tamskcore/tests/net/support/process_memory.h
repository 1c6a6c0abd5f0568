#pragma once

#include <cstddef>

namespace tamsk::net::fixtures {

// Resident memory of this process in bytes (from /proc/self/statm).
std::size_t residentBytes();
// Gives memory the allocator holds but does not use back to the system, so that two readings compare.
void trimAllocator();

} // namespace tamsk::net::fixtures
