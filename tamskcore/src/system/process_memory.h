#pragma once

#include <cstdint>

namespace tamsk::sys {

// The core's resident memory in bytes; 0 when the system does not tell.
std::uint64_t residentBytes();

// Hands freed heap memory back to the system where the allocator can.
void releaseFreeMemory();

} // namespace tamsk::sys
