#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamsk::net {

// Fixed-size I/O buffers from a per-thread free list (the bulk ones from one list for the process), so that a
// connection holds a buffer only while bytes are moving and an idle connection holds none. A buffer may be released
// on any thread.
class PooledBuffer
{
public:
    static constexpr std::size_t defaultSize = 16 * 1024;
    // For a stream that keeps its reader busy: fewer, larger reads and writes.
    static constexpr std::size_t streamingSize = 64 * 1024;
    // Ciphertext of a streaming read: room for the framing a tunnel protocol adds to it.
    static constexpr std::size_t sealedStreamingSize = streamingSize + 1024;
    // A relay's copy between two sockets: a fast stream then costs few system calls and wake-ups.
    static constexpr std::size_t bulkSize = 256 * 1024;

    PooledBuffer() = default;
    static PooledBuffer acquire(std::size_t size = defaultSize);
    ~PooledBuffer();
    PooledBuffer(PooledBuffer &&other) noexcept;
    PooledBuffer &operator=(PooledBuffer &&other) noexcept;
    PooledBuffer(const PooledBuffer &) = delete;
    PooledBuffer &operator=(const PooledBuffer &) = delete;

    std::uint8_t *data() const
    {
        return data_;
    }
    std::size_t size() const
    {
        return size_;
    }
    explicit operator bool() const
    {
        return data_ != nullptr;
    }
    void release();

    // Frees the buffers the calling thread keeps for reuse, and the bulk ones kept (after a burst of connections has
    // ended).
    static void releaseCached();
    // How many buffers of `size` the calling thread (for the bulk size, the process) keeps for reuse, and how many
    // it keeps at most (0 for a size it does not pool).
    static std::size_t cachedCount(std::size_t size);
    static std::size_t cacheLimit(std::size_t size);

private:
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace tamsk::net
