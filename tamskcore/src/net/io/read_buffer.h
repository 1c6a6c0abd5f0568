#pragma once

#include "net/io/stream.h"

#include <string_view>
#include <vector>

namespace tamsk::net {

// Bytes read from a stream and not yet consumed by a parser; bounded by the caller.
class ReadBuffer
{
public:
    std::string_view view() const
    {
        return {reinterpret_cast<const char *>(data_.data()) + start_, data_.size() - start_};
    }
    std::size_t size() const
    {
        return data_.size() - start_;
    }
    bool empty() const
    {
        return size() == 0;
    }
    void consume(std::size_t n);
    // Takes everything out (for handing the rest of a stream over to a relay).
    std::vector<std::uint8_t> take();

    // Reads once more from `stream`, up to `maxChunk` bytes; the error of the read (eof at the end).
    awaitable<error_code> readMore(Stream &stream, std::size_t maxChunk = 16 * 1024);

private:
    std::vector<std::uint8_t> data_;
    std::size_t start_ = 0;
};

} // namespace tamsk::net
