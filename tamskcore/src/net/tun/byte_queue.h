#pragma once

#include "net/io/buffer_pool.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamsk::net {

// Bytes in arrival order, kept in chunks so that neither end moves the rest; an empty queue holds no memory
// (idle TUN connections cost next to nothing).
class ByteQueue
{
public:
    std::size_t size() const
    {
        return size_;
    }
    bool empty() const
    {
        return size_ == 0;
    }
    void append(std::span<const std::uint8_t> bytes);
    // Appends `bytes`, which lie in `buffer`, keeping the buffer rather than copying them.
    void adopt(PooledBuffer buffer, std::span<const std::uint8_t> bytes);
    // Copies `count` bytes starting `offset` bytes after the front.
    void copyOut(std::size_t offset, std::uint8_t *out, std::size_t count) const;
    // Appends to `out` the pieces of the queue that hold `count` bytes starting `offset` bytes after the front;
    // valid until the queue changes.
    void pieces(std::size_t offset, std::size_t count, std::vector<std::span<const std::uint8_t>> &out) const;
    void consume(std::size_t count);
    void clear();

private:
    // Calls `visit` with each piece holding `count` bytes starting `offset` bytes after the front.
    template <typename Visit>
    void forEachPiece(std::size_t offset, std::size_t count, Visit visit) const;

    // Bytes copied in (filled up to the vector's capacity), or a buffer kept whole with the bytes it holds.
    struct Chunk
    {
        std::vector<std::uint8_t> copied;
        PooledBuffer adopted;
        std::span<const std::uint8_t> adoptedBytes;

        std::span<const std::uint8_t> bytes() const
        {
            return adopted ? adoptedBytes : std::span<const std::uint8_t>(copied);
        }
        std::size_t room() const
        {
            return adopted ? 0 : copied.capacity() - copied.size();
        }
    };

    std::vector<Chunk> chunks_;
    std::size_t front_ = 0; // consumed bytes of the first chunk
    std::size_t size_ = 0;
};

} // namespace tamsk::net
