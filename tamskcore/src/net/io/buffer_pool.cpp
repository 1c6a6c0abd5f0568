#include "net/io/buffer_pool.h"

#include <array>
#include <mutex>
#include <vector>

namespace tamsk::net {

namespace {

// Sizes the pool keeps; other sizes go straight to the allocator.
constexpr std::size_t datagramSize = 64 * 1024 + 64; // the largest UDP payload, relayed by SOCKS5 associations
constexpr std::array<std::size_t, 5> pooledSizes{PooledBuffer::defaultSize, PooledBuffer::streamingSize, datagramSize,
                                                 PooledBuffer::sealedStreamingSize, PooledBuffer::bulkSize};
// Free buffers kept per size and thread (the bulk ones for the whole process): fewer of the large ones, so that an
// idle core holds little memory.
constexpr std::array<std::size_t, pooledSizes.size()> maxFree{32, 32, 32, 32, 16};
constexpr int bulkSlot = static_cast<int>(pooledSizes.size()) - 1;
static_assert(pooledSizes[bulkSlot] == PooledBuffer::bulkSize);

void freeAll(std::vector<std::uint8_t *> &list)
{
    for (auto *p : list)
        delete[] p;
    // The list's own storage too.
    std::vector<std::uint8_t *>().swap(list);
}

struct ThreadPool
{
    std::array<std::vector<std::uint8_t *>, pooledSizes.size()> free;

    void clear()
    {
        for (auto &list : free)
            freeAll(list);
    }
    ~ThreadPool()
    {
        clear();
    }
};

ThreadPool &threadPool()
{
    thread_local ThreadPool pool;
    return pool;
}

// Bulk buffers cross threads: a relay hands them to a writer on another thread, which lets go of them there. Kept per
// thread they would pile up where they are released and be allocated anew (and their pages faulted in again) where
// they are read into; one list for the process brings them back, and a lock costs nothing beside 256 KiB of bytes.
struct SharedPool
{
    std::mutex mutex;
    std::vector<std::uint8_t *> free;
};

SharedPool &sharedPool()
{
    // Never destroyed: a buffer may still be let go of while the process exits.
    static auto *pool = new SharedPool;
    return *pool;
}

// Calls `use` with the free list of `slot`: the calling thread's, or the process's under its lock for the bulk size.
template <typename Use>
auto withFreeList(int slot, Use use)
{
    if (slot == bulkSlot) {
        auto &shared = sharedPool();
        std::lock_guard lock(shared.mutex);
        return use(shared.free);
    }
    return use(threadPool().free[static_cast<std::size_t>(slot)]);
}

int slotFor(std::size_t size)
{
    for (std::size_t i = 0; i < pooledSizes.size(); ++i)
        if (pooledSizes[i] == size)
            return static_cast<int>(i);
    return -1;
}

} // namespace

PooledBuffer PooledBuffer::acquire(std::size_t size)
{
    PooledBuffer buffer;
    buffer.size_ = size;
    int slot = slotFor(size);
    if (slot >= 0)
        buffer.data_ = withFreeList(slot, [](std::vector<std::uint8_t *> &list) -> std::uint8_t * {
            if (list.empty())
                return nullptr;
            auto *data = list.back();
            list.pop_back();
            return data;
        });
    if (!buffer.data_)
        buffer.data_ = new std::uint8_t[size];
    return buffer;
}

void PooledBuffer::release()
{
    if (!data_)
        return;
    int slot = slotFor(size_);
    const bool kept = slot >= 0 && withFreeList(slot, [this, slot](std::vector<std::uint8_t *> &list) {
                          if (list.size() >= maxFree[static_cast<std::size_t>(slot)])
                              return false;
                          list.push_back(data_);
                          return true;
                      });
    if (!kept)
        delete[] data_;
    data_ = nullptr;
}

void PooledBuffer::releaseCached()
{
    threadPool().clear();
    withFreeList(bulkSlot, freeAll);
}

std::size_t PooledBuffer::cachedCount(std::size_t size)
{
    int slot = slotFor(size);
    return slot < 0 ? 0 : withFreeList(slot, [](const std::vector<std::uint8_t *> &list) { return list.size(); });
}

std::size_t PooledBuffer::cacheLimit(std::size_t size)
{
    int slot = slotFor(size);
    return slot < 0 ? 0 : maxFree[static_cast<std::size_t>(slot)];
}

PooledBuffer::~PooledBuffer()
{
    release();
}

PooledBuffer::PooledBuffer(PooledBuffer &&other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
}

PooledBuffer &PooledBuffer::operator=(PooledBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
    }
    return *this;
}

} // namespace tamsk::net
