#pragma once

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
    // Copies `count` bytes starting `offset` bytes after the front.
    void copyOut(std::size_t offset, std::uint8_t *out, std::size_t count) const;
    void consume(std::size_t count);
    void clear();

private:
    std::vector<std::vector<std::uint8_t>> chunks_;
    std::size_t front_ = 0; // consumed bytes of the first chunk
    std::size_t size_ = 0;
};

} // namespace tamsk::net
