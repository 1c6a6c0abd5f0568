#pragma once

#include "net/io/buffer_pool.h"
#include "net/io/stream.h"

#include <span>

namespace tamsk::net {

// Bytes read from a stream ahead of a protocol layer's parser (chunks, frames), in a pooled buffer that is held
// only while some are pending.
class ReceiveBuffer
{
public:
    explicit ReceiveBuffer(std::size_t capacity) : capacity_(capacity) {}

    std::size_t size() const
    {
        return end_ - start_;
    }
    const std::uint8_t *data() const
    {
        return buffer_ ? buffer_.data() + start_ : nullptr;
    }
    std::span<const std::uint8_t> bytes() const
    {
        return {data(), size()};
    }
    // Takes bytes already read elsewhere (behind a handshake's answer).
    void assign(std::span<const std::uint8_t> bytes);
    void consume(std::size_t n);
    // Reads from `stream` until `n` bytes are buffered (growing past the capacity when `n` asks). An end of the stream
    // with bytes of an unfinished item pending is NetErrc::protocolError: the session was cut, not closed.
    awaitable<error_code> fill(Stream &stream, std::size_t n);

private:
    std::size_t capacity_;
    PooledBuffer buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

} // namespace tamsk::net
