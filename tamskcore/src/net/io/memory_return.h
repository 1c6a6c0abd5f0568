#pragma once

#include "net/io/asio_types.h"

#include <cstddef>
#include <optional>

namespace tamsk::net {

class IoContextPool;

// When the memory of connections that have ended goes back to the system: once the live connections have fallen by
// `minimumDrop` or more below their peak since the last return, and have stopped falling (no fewer than at the
// look before); and once more `followUpLooks` later, for what the ended connections let go of only after they left
// the count. A steady trickle of closes, or a small drop, costs no return.
class MemoryReturnSchedule
{
public:
    static constexpr std::size_t defaultMinimumDrop = 512;
    static constexpr int followUpLooks = 3;

    explicit MemoryReturnSchedule(std::size_t minimumDrop = defaultMinimumDrop) : minimumDrop_(minimumDrop) {}

    // The live connection count, looked at on a regular beat (the tracker's second); true when memory should go
    // back now.
    bool due(std::size_t liveConnections);

private:
    std::size_t minimumDrop_;
    std::size_t peak_ = 0;
    std::optional<std::size_t> previous_;
    int followUpIn_ = 0; // looks until the follow-up return; 0: none due
};

// Each worker frees the buffers it keeps for reuse, then `control` hands the free heap back to the system.
void returnMemory(IoContextPool &workers, asio::io_context &control);

} // namespace tamsk::net
