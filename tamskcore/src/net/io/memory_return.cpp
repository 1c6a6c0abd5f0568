#include "net/io/memory_return.h"

#include "net/io/buffer_pool.h"
#include "net/io/io_context_pool.h"
#include "system/process_memory.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace tamsk::net {

bool MemoryReturnSchedule::due(std::size_t liveConnections)
{
    const bool settled = previous_ && liveConnections >= *previous_;
    previous_ = liveConnections;
    peak_ = std::max(peak_, liveConnections);
    if (settled && peak_ - liveConnections >= minimumDrop_) {
        peak_ = liveConnections;
        followUpIn_ = followUpLooks;
        return true;
    }
    return followUpIn_ > 0 && --followUpIn_ == 0;
}

void returnMemory(IoContextPool &workers, asio::io_context &control)
{
    // The heap is trimmed once every worker has let go of its buffers; on the control thread, so that no worker
    // waits on the walk through the heap.
    auto left = std::make_shared<std::atomic<std::size_t>>(workers.size());
    for (std::size_t i = 0; i < workers.size(); ++i)
        asio::post(workers.at(i), [left, &control] {
            PooledBuffer::releaseCached();
            sys::releaseThreadCache();
            if (--*left == 0)
                asio::post(control, [] { sys::releaseFreeMemory(); });
        });
}

} // namespace tamsk::net
